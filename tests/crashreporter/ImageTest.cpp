// ELF images as the crash report describes them: made-up headers in memory,
// and this program's own images.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <elf.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "crashreporter/TLCrashDwarfFrame.h"
#include "crashreporter/TLCrashFrameError.h"
#include "crashreporter/TLCrashImage.h"
#include "crashreporter/TLCrashImageList.h"
#include "crashreporter/TLCrashImageSnapshot.h"
#include "crashreporter/TLCrashMemoryReader.h"
#include "platform/crash/LoadedImages.h"
#include "tests/support/TestSupport.h"

namespace {

// A made-up image: an ELF header, a loaded segment of `size` bytes and a
// GNU build-id note, in 32- or 64-bit form and either byte order.
class MadeUpImage {
public:
    // Builds the image in a zeroed 0x400-byte buffer: the ELF identification bytes, a header whose
    // program-header table starts right after it, then two program headers (a PT_LOAD of `size`
    // bytes at address 0 and a PT_NOTE at 0x200), and at 0x200 a 24-byte note: three 4-byte words,
    // the padded name and an 8-byte id. Every multi-byte field goes through put(), so a single
    // flag switches the byte order of the whole image.
    MadeUpImage(bool is64, bool bigEndian, std::uint16_t machine, std::uint64_t size)
        : memory_(new std::uint8_t[0x400]()), big_(bigEndian) {
        std::uint8_t* m = memory_.get();
        std::memcpy(m, ELFMAG, SELFMAG);
        m[EI_CLASS] = is64 ? ELFCLASS64 : ELFCLASS32;
        m[EI_DATA] = bigEndian ? ELFDATA2MSB : ELFDATA2LSB;
        m[EI_VERSION] = EV_CURRENT;
        // The program headers sit right after the ELF header: offset 64 with 56-byte entries in
        // the 64-bit form, or offset 52 with 32-byte entries in the 32-bit form.
        const std::size_t phoff = is64 ? sizeof(Elf64_Ehdr) : sizeof(Elf32_Ehdr);
        const std::size_t phsize = is64 ? sizeof(Elf64_Phdr) : sizeof(Elf32_Phdr);
        if (is64) {
            put(m + offsetof(Elf64_Ehdr, e_machine), machine, 2);
            put(m + offsetof(Elf64_Ehdr, e_phoff), phoff, 8);
            put(m + offsetof(Elf64_Ehdr, e_phentsize), phsize, 2);
            put(m + offsetof(Elf64_Ehdr, e_phnum), 2, 2);
        } else {
            put(m + offsetof(Elf32_Ehdr, e_machine), machine, 2);
            put(m + offsetof(Elf32_Ehdr, e_phoff), phoff, 4);
            put(m + offsetof(Elf32_Ehdr, e_phentsize), phsize, 2);
            put(m + offsetof(Elf32_Ehdr, e_phnum), 2, 2);
        }
        // The note must stay clear of the headers, which end at most at 64 + 2 * 56 = 176 bytes,
        // and fit in the 0x400-byte buffer: 0x200 + 24 does.
        const std::size_t note = 0x200;
        for (int i = 0; i < 2; ++i) {
            std::uint8_t* ph = m + phoff + i * phsize;
            const std::uint32_t type = i == 0 ? PT_LOAD : PT_NOTE;
            // Both virtual addresses are relative to the buffer, which parse() passes as the
            // image's base, so the loaded segment covers the buffer from its first byte.
            const std::uint64_t vaddr = i == 0 ? 0 : note;
            // 24 is the note's full length: 12 bytes of sizes and type, the 4-byte name and the
            // 8-byte descriptor.
            const std::uint64_t memsz = i == 0 ? size : 24;
            if (is64) {
                put(ph + offsetof(Elf64_Phdr, p_type), type, 4);
                put(ph + offsetof(Elf64_Phdr, p_flags), PF_R | PF_X, 4);
                put(ph + offsetof(Elf64_Phdr, p_vaddr), vaddr, 8);
                put(ph + offsetof(Elf64_Phdr, p_memsz), memsz, 8);
            } else {
                put(ph + offsetof(Elf32_Phdr, p_type), type, 4);
                put(ph + offsetof(Elf32_Phdr, p_flags), PF_R | PF_X, 4);
                put(ph + offsetof(Elf32_Phdr, p_vaddr), vaddr, 4);
                put(ph + offsetof(Elf32_Phdr, p_memsz), memsz, 4);
            }
        }
        put(m + note, 4, 4);      // name size
        put(m + note + 4, 8, 4);  // descriptor size
        put(m + note + 8, 3, 4);  // NT_GNU_BUILD_ID
        std::memcpy(m + note + 12, "GNU", 4);
        const std::uint8_t id[8] = {0xb1, 0x1d, 0x00, 0x01, 0x02, 0x03, 0x04, 0xff};
        std::memcpy(m + note + 16, id, 8);
    }

    std::uint8_t* bytes() { return memory_.get(); }
    std::uint64_t address() const { return reinterpret_cast<std::uint64_t>(memory_.get()); }

    // Passes the buffer's address for both address arguments and an empty name.
    int parse(std::unique_ptr<TLCrashImage>* image) const { return TLCrashImage::parse(address(), address(), "", image); }

private:
    // Writes the low `size` bytes of `value`, with the lowest byte first or last depending on the
    // byte order. With size 4 and value 3, little-endian gives bytes 03 00 00 00 and big-endian
    // gives 00 00 00 03.
    void put(std::uint8_t* at, std::uint64_t value, int size) const {
        for (int i = 0; i < size; ++i) at[big_ ? size - 1 - i : i] = static_cast<std::uint8_t>(value >> (8 * i));
    }

    std::unique_ptr<std::uint8_t[]> memory_;
    bool big_;
};

// Each case pairs an ELF class and byte order with a machine of that kind. Every field must read
// back as written, including the 8-byte build-id from the note and the 0x300-byte text size from
// the PT_LOAD segment.
TEST(Image, ReadsEveryClassAndByteOrder) {
    const struct {
        bool is64, big;
        std::uint16_t machine;
    } cases[] = {{true, false, EM_X86_64}, {true, true, EM_PPC64}, {false, false, EM_386}, {false, true, EM_PPC}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.is64) + std::to_string(c.big));
        MadeUpImage made(c.is64, c.big, c.machine, 0x300);
        std::unique_ptr<TLCrashImage> image;
        ASSERT_EQ(made.parse(&image), tlcrash::kSuccess);
        EXPECT_EQ(image->machine(), c.machine);
        EXPECT_EQ(image->is64Bit(), c.is64);
        EXPECT_EQ(image->textSize(), 0x300u);
        ASSERT_EQ(image->buildIdLength(), 8u);
        EXPECT_EQ(image->buildId()[0], 0xb1);
        EXPECT_EQ(image->buildId()[7], 0xff);
        EXPECT_FALSE(image->ehFrame().present);
        // Its range holds its header up to, not including, its end.
        EXPECT_TRUE(image->contains(made.address()));
        EXPECT_TRUE(image->contains(made.address() + 0x2ff));
        // 0x300 is the first byte past the 0x300-byte loaded segment, so the range is half-open.
        EXPECT_FALSE(image->contains(made.address() + 0x300));
    }
}

// Each case overwrites a single byte of a valid 64-bit little-endian image. The two header-field
// cases change only the field's low byte, which holds all of it: e_phentsize becomes 40 instead of
// 56, and e_phnum becomes 0.
TEST(Image, RefusesWhatIsNoElfImage) {
    const struct {
        const char* name;
        std::size_t at;
        std::uint8_t byte;
    } cases[] = {
        {"a foreign magic", 1, 'X'},
        {"an unknown class", EI_CLASS, 7},
        {"an unknown byte order", EI_DATA, 0},
        {"program headers of the wrong size", offsetof(Elf64_Ehdr, e_phentsize), 40},
        {"no program headers", offsetof(Elf64_Ehdr, e_phnum), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MadeUpImage made(true, false, EM_X86_64, 0x300);
        // Index 1 is part of the ELF magic, so 'X' there spoils it.
        made.bytes()[c.at] = c.byte;
        std::unique_ptr<TLCrashImage> image;
        EXPECT_EQ(made.parse(&image), tlcrash::kInvalidArgument);
        // On refusal the output pointer is left empty.
        EXPECT_FALSE(image);
    }
    std::unique_ptr<TLCrashImage> image;
    // Address 0 holds nothing readable, and that gives a different error from malformed bytes.
    EXPECT_EQ(TLCrashImage::parse(0, 0, "", &image), tlcrash::kInternalError);  // nothing there
}

TEST(Image, AnImageListFindsByAddressAndForgetsRemovedImages) {
    MadeUpImage a(true, false, EM_X86_64, 0x300), b(true, false, EM_X86_64, 0x100);
    TLCrashImageList list;
    for (MadeUpImage* made : {&a, &b}) {
        std::unique_ptr<TLCrashImage> image;
        ASSERT_EQ(made->parse(&image), tlcrash::kSuccess);
        list.append(std::move(image));
    }
    // Lookups run between setReading(true) and setReading(false), and remove() runs outside such a
    // span.
    list.setReading(true);
    ASSERT_TRUE(list.find(b.address() + 0xff));
    EXPECT_EQ(list.find(b.address() + 0xff)->headerAddress(), b.address());
    // The byte one past b's range may fall in another image, such as a, so this only rules out b
    // being returned.
    EXPECT_FALSE(list.find(b.address() + 0x100) && list.find(b.address() + 0x100)->headerAddress() == b.address());
    list.setReading(false);
    EXPECT_TRUE(list.remove(a.address()));
    // A second removal of the same header address finds nothing and returns false.
    EXPECT_FALSE(list.remove(a.address()));
    list.setReading(true);
    EXPECT_FALSE(list.find(a.address()));
    list.setReading(false);
}

// Turns each byte into two lowercase hex digits, high nibble first, so 0x3f becomes "3f". This
// matches the format that eu-readelf prints build-ids in.
std::string hex(const std::uint8_t* bytes, std::size_t length) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

// refresh() fills the list with the images currently loaded. The program's own record is found by
// comparing names with the executable path, and looking up the address of a function in this file
// must return that same record.
TEST(Image, ThisProgramsImagesWithTheirBuildIds) {
    TLCrashImageList list;
    list.refresh();
    const std::string program = pf::crash::executablePath();
    const TLCrashImage* self = nullptr;
    int count = 0;
    list.setReading(true);
    for (auto* node = list.next(nullptr); node; node = list.next(node)) {
        ++count;
        if (node->value->name() == program) self = node->value;
    }
    // The program and its code, as the loader has them.
    const auto here = reinterpret_cast<std::uint64_t>(&hex);
    EXPECT_EQ(list.find(here), self);
    list.setReading(false);
    // More than two images: the program plus at least two libraries.
    EXPECT_GT(count, 2);
    ASSERT_TRUE(self);
    // The expected machine ties this test to x86-64 builds.
    EXPECT_EQ(self->machine(), EM_X86_64);
    EXPECT_TRUE(self->ehFrame().present);
    ASSERT_GT(self->buildIdLength(), 0u);

    // elfutils reads the same build-id from the file.
    const tabulink::test::CommandOutcome notes = tabulink::test::runCommand("eu-readelf -n '" + program + "'");
    ASSERT_EQ(notes.status, 0) << notes.output;
    std::smatch match;
    ASSERT_TRUE(std::regex_search(notes.output, match, std::regex("Build ID: ([0-9a-f]+)"))) << notes.output;
    EXPECT_EQ(hex(self->buildId(), self->buildIdLength()), match[1].str());
}

// Parses two images in turn into one stack-held record through parseLoaded(). The second image is
// 32-bit, big-endian and PowerPC, and has no build-id, so any field the second parse does not
// reset would show a value left over from the first.
TEST(Image, AnImageReadAtCrashTimeHoldsWhatItsHeadersSay) {
    // Read into one record, then another image into the same record: none
    // of the first stays.
    MadeUpImage first(true, false, EM_X86_64, 0x300), second(false, true, EM_PPC, 0x100);
    // Zeroes the note's type word, found at offset 8 inside the note at 0x200, so the note is no
    // longer NT_GNU_BUILD_ID.
    std::memset(second.bytes() + 0x200 + 8, 0, 4);  // no build-id note: its type is no longer NT_GNU_BUILD_ID
    TLCrashImage record;
    static const char name[] = "/made/up/first.so";
    ASSERT_EQ(record.parseLoaded(first.address(), first.address(), name), tlcrash::kSuccess);
    // Both sides are char pointers, so EXPECT_EQ compares addresses: the record holds the caller's
    // pointer.
    EXPECT_EQ(record.name(), name);  // kept, not copied
    EXPECT_EQ(record.textSize(), 0x300u);
    EXPECT_EQ(record.buildIdLength(), 8u);
    ASSERT_EQ(record.parseLoaded(second.address(), second.address(), "second"), tlcrash::kSuccess);
    EXPECT_STREQ(record.name(), "second");
    EXPECT_EQ(record.machine(), EM_PPC);
    EXPECT_FALSE(record.is64Bit());
    EXPECT_EQ(record.textSize(), 0x100u);
    EXPECT_EQ(record.buildIdLength(), 0u);
    EXPECT_FALSE(record.ehFrame().present);
    EXPECT_FALSE(record.debugFrame().present);
}

// The image of `address` in `images`, read while held.
const TLCrashImage* imageOf(const TLCrashImageList& images, std::uint64_t address) {
    // The lookup happens inside a setReading span, as every read of the list in these tests does.
    images.setReading(true);
    const TLCrashImage* image = images.find(address);
    images.setReading(false);
    return image;
}

// For each address, looks up the call-frame description entry twice: first by walking the
// .eh_frame section from its start, then with the image's sorted index attached. Both searches
// must give the same result code. When the code is success, they must also give the same range and
// instructions.
TEST(Image, TheIndexOfTheCallFrameTablesAgreesWithTheTablesThemselves) {
    // This program's code and the C library's, through the index and
    // walking the section from its start.
    TLCrashImageList list;
    list.refresh();
    // Each entry is one byte past a function's start, so it lies inside that function's body.
    // These are two functions of this program and three from system libraries.
    const std::uint64_t pcs[] = {
        reinterpret_cast<std::uint64_t>(&hex) + 1,
        reinterpret_cast<std::uint64_t>(&imageOf) + 1,
        reinterpret_cast<std::uint64_t>(static_cast<int (*)(const char*, const char*)>(&std::strcmp)) + 1,
        reinterpret_cast<std::uint64_t>(static_cast<double (*)(double)>(&std::sqrt)) + 1,
        reinterpret_cast<std::uint64_t>(&::dladdr) + 1,
    };
    for (std::uint64_t pc : pcs) {
        SCOPED_TRACE(testing::PrintToString(reinterpret_cast<void*>(pc)));
        const TLCrashImage* image = imageOf(list, pc);
        ASSERT_TRUE(image);
        ASSERT_TRUE(image->ehFrame().present);
        ASSERT_GT(image->ehFrameIndex().count, 0u) << image->name();
        TLCrashDwarfSection section;
        section.address = image->ehFrame().address;
        section.size = image->ehFrame().size;
        TLCrashDwarfFde walked, indexed;
        TLCrashMemoryReader reader;
        // The walk runs before the index fields below are filled in.
        const int walkedResult = TLCrashDwarfFindFde(reader, section, pc, &walked);
        section.tableAddress = image->ehFrameIndex().address;
        section.tableCount = image->ehFrameIndex().count;
        section.tableBase = image->ehFrameIndex().base;
        ASSERT_EQ(TLCrashDwarfFindFde(reader, section, pc, &indexed), walkedResult);
        // A failed lookup only has to fail in the same way both times.
        if (walkedResult != TLCrashFrameSuccess) continue;
        EXPECT_EQ(indexed.pcStart, walked.pcStart);
        EXPECT_EQ(indexed.pcEnd, walked.pcEnd);
        EXPECT_EQ(indexed.instructions, walked.instructions);
    }
}

// Whether `snapshot` lists an image named `name`.
bool lists(const TLCrashImageSnapshot& snapshot, const std::string& name) {
    // A linear scan that compares each listed image's name with `name`.
    for (std::size_t i = 0; i < snapshot.count(); ++i)
        if (snapshot.image(i).name() == name) return true;
    return false;
}

// Checks three states of one snapshot: images the list knows and the loader has loaded; a library
// opened after refresh(), which the snapshot reads itself and counts as late; and a library the
// list still holds but that has since been closed, which is left out.
TEST(Image, ACrashTimeSnapshotIsWhatTheLoaderHasLoaded) {
    const std::string plugin = TLCRASH_PLUGIN;
    auto snapshot = std::make_unique<TLCrashImageSnapshot>();
    TLCrashImageList list;
    list.refresh();
    // An image the list holds but the loader never loaded.
    MadeUpImage made(true, false, EM_X86_64, 0x300);
    std::unique_ptr<TLCrashImage> madeImage;
    ASSERT_EQ(made.parse(&madeImage), tlcrash::kSuccess);
    list.append(std::move(madeImage));

    list.setReading(true);
    snapshot->take(list);
    std::size_t listed = 0;
    for (auto* node = list.next(nullptr); node; node = list.next(node)) ++listed;
    // Each loaded image is the list's own record; the made-up one is left out.
    EXPECT_EQ(snapshot->count(), listed - 1);
    EXPECT_EQ(snapshot->lateCount(), 0u);
    EXPECT_FALSE(snapshot->find(made.address()));
    EXPECT_TRUE(lists(*snapshot, pf::crash::executablePath()));
    EXPECT_FALSE(lists(*snapshot, plugin));
    list.setReading(false);

    // Loaded after the list was brought up to date: read at crash time.
    void* library = ::dlopen(plugin.c_str(), RTLD_NOW);
    ASSERT_TRUE(library) << ::dlerror();
    const auto fault = reinterpret_cast<std::uint64_t>(::dlsym(library, "tlcrash_plugin_fault"));
    ASSERT_NE(fault, 0u);
    list.setReading(true);
    // The plugin was opened after the last refresh(), so the list does not know it and take() has
    // to read it itself.
    snapshot->take(list);
    EXPECT_EQ(snapshot->lateCount(), 1u);
    ASSERT_TRUE(lists(*snapshot, plugin));
    // The address of an exported symbol lies inside the plugin's code, so it finds the late image.
    const TLCrashImage* late = snapshot->find(fault);
    ASSERT_TRUE(late);
    EXPECT_EQ(late->name(), plugin);
    EXPECT_TRUE(late->ehFrame().present);
    EXPECT_GT(late->ehFrameIndex().count, 0u);
    EXPECT_GT(late->buildIdLength(), 0u);
    list.setReading(false);

    // Known to the list, then unloaded: left out.
    list.refresh();
    ::dlclose(library);
    list.setReading(true);
    snapshot->take(list);
    EXPECT_FALSE(lists(*snapshot, plugin));
    EXPECT_FALSE(snapshot->find(fault));
    list.setReading(false);
}

}  // namespace
