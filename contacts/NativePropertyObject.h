#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Contact vocabulary in the program's ten languages ("en", "ja", "zh-Hant",
// "zh-Hans", "de", "pt", "es", "ru", "fr", "it"): the names of contact
// properties with their numeric ids, custom phone names (a free label
// followed by the language's word for phone), and the phone and e-mail
// labels. The list screens caption the field a search matched with it, and
// the compose and preview screens show a number's label in the user's
// language.
//
// The language is the caller's: the screens pass the device's
// (pf::Device::shared().language()). Lookups return 0 when they found or
// made a name and -1 when not; out-values not mentioned are left as the
// caller set them.
//
// Thread safety: the tables are made once and never change; every member
// from any thread.
class NativePropertyObject {
public:
    // The id of a custom phone name, which has no name of its own in the
    // tables.
    static constexpr std::int32_t kCustomPhoneId = 29;

    // The process's one table, made on first use.
    static const NativePropertyObject& shared();

    NativePropertyObject();

    // A property name to its id: a trailing run of digits is the sequence
    // number (0 without one) and the rest the base name, compared without
    // regard to case with each of the language's names (their blanks, tabs,
    // "_", "/", "(", ")", ":" and "." removed first); else the custom phone
    // rule; else, for a language other than "en", the same in English. A
    // language the tables lack is English. -1 for an empty or unknown name.
    int nativeProperty(const std::string& name, const std::string& language, std::int32_t& propertyNameID,
                       std::string& customValue, int& seqNo) const;
    // An id to the language's name, followed by the sequence number when it
    // is 2 or more; the custom phone id makes "<custom value><phone word>".
    int propertyNameID(std::int32_t propertyNameID, const std::string& language, std::string& nativePropertyName,
                       const std::string& customValue, int seqNo) const;
    // A name that ends with the language's word for phone is a custom phone:
    // id 29, and the rest of the name, trimmed of blanks and tabs, as the
    // custom value.
    bool isCustomProperty(const std::string& name, const std::string& language, std::int32_t& propertyNameID,
                          std::string& customValue) const;
    // The custom phone id to "<custom value><phone word>[<seqNo>]".
    bool isCustomPropertyNameID(std::int32_t propertyNameID, const std::string& language,
                                std::string& nativePropertyName, const std::string& customValue, int seqNo) const;
    // A label of the language to its English label and back. English
    // ("en", "en-GB") and a language the tables lack give the label itself
    // (0); a label not in the table is given back unchanged with -1.
    int nativeLabel(const std::string& label, const std::string& language, std::string& englishLabelName) const;
    int englishLabel(const std::string& label, const std::string& language, std::string& nativeLabelName) const;

    const std::map<std::string, std::vector<std::string>>& nativeProperties() const { return nativeProperties_; }
    const std::map<std::string, std::vector<std::string>>& nativeLabels() const { return nativeLabels_; }
    const std::vector<std::int32_t>& propertyNameIDs() const { return propertyNameIDs_; }
    const std::map<std::string, std::string>& nativePhoneSuffixes() const { return nativePhoneSuffixes_; }

private:
    std::map<std::string, std::vector<std::string>> nativeProperties_;  // language -> 56 names
    std::map<std::string, std::vector<std::string>> nativeLabels_;      // language -> 29 labels
    std::vector<std::int32_t> propertyNameIDs_;                         // 57 ids
    std::map<std::string, std::string> nativePhoneSuffixes_;            // language -> word for phone
};
