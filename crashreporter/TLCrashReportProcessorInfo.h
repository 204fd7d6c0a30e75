#pragma once

#include <cstdint>

// A processor type, in the numbering its encoding names.
class TLCrashReportProcessorInfo {
public:
    // tlcrash.CrashReport.Processor.TypeEncoding.
    enum TypeEncoding : std::int32_t {
        TypeEncodingUnknown = 0,
        TypeEncodingMach = 1,  // Mach-O cpu_type_t and cpu_subtype_t
        TypeEncodingELF = 2,   // ELF e_machine; subtype 0
    };

    TLCrashReportProcessorInfo(std::int32_t typeEncoding, std::uint64_t type, std::uint64_t subtype)
        : typeEncoding_(typeEncoding), type_(type), subtype_(subtype) {}

    std::int32_t typeEncoding() const { return typeEncoding_; }
    std::uint64_t type() const { return type_; }
    std::uint64_t subtype() const { return subtype_; }

private:
    std::int32_t typeEncoding_;
    std::uint64_t type_;
    std::uint64_t subtype_;
};
