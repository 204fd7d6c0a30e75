/*
 * Writes a vCard 3.0 file of generated contacts for the benchmarks. writeContactsFile calls
 * writeCard once per index, and writeCard builds its own Draw from that index, so card i never
 * depends on how many cards are written: a file of 1000 cards starts with the same 100 cards as a
 * file of 100. Every field is taken from successive draws of that one generator, so adding,
 * removing or reordering a draw changes every later field of the card. A failed write aborts the
 * program.
 */
#include "bench/ContactCorpus.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace tabulink::bench {
namespace {

constexpr const char* kGiven[] = {
    "Anna",   "Ben",    "Clara",  "Daniel", "Ella",   "Felix",  "Grace",  "Henry",  "Iris",    "Jack",
    "Kate",   "Liam",   "Mia",    "Noah",   "Olivia", "Paul",   "Quinn",  "Ruby",   "Sam",     "Tara",
    "Uma",    "Victor", "Wendy",  "Xavier", "Yara",   "Zoe",    "Adam",   "Beth",   "Carl",    "Dora",
    "Emil",   "Fiona",  "George", "Hanna",  "Ivan",   "Julia",  "Karl",   "Lena",   "Marco",   "Nina",
    "Oscar",  "Petra",  "Rafael", "Sofia",  "Tom",    "Ursula", "Vera",   "Walter", "Yusuf",   "Zara",
    "José",   "Zoë",    "Søren",  "Łukasz", "Chloé",  "Renée",  "Björn",  "Anaïs",  "François", "Miguel",
};
constexpr const char* kFamily[] = {
    "Smith",  "Jones",   "Brown",   "Taylor", "Wilson", "Davies", "Evans",    "Thomas",  "Roberts", "Walker",
    "Wright", "Thompson", "White",  "Hughes", "Edwards", "Green", "Hall",     "Wood",    "Harris",  "Lewis",
    "Martin", "Jackson", "Clarke",  "Clark",  "Turner", "Hill",   "Scott",    "Cooper",  "Morris",  "Ward",
    "Moore",  "King",    "Watson",  "Baker",  "Harrison", "Morgan", "Patel",  "Young",   "Allen",   "Mitchell",
    "Müller", "Schmidt", "Schneider", "Fischer", "Weber", "Meyer", "Wagner",  "Becker",  "Schulz",  "Hoffmann",
    "García", "Martínez", "López",  "Sánchez", "Pérez", "Gómez",  "Dubois",   "Lefèvre", "Rossi",   "Russo",
    "Nowak",  "Kowalski", "Novák",  "Horváth", "Nagy",  "Jensen", "Nielsen",  "Hansen",  "Olsen",   "Larsen",
};
constexpr const char* kCompanies[] = {
    "Acme",          "Globex",          "Initech",        "Umbrella",      "Hooli",        "Vandelay Industries",
    "Stark Works",   "Wayne Holdings",  "Cyberdyne",      "Soylent",       "Tyrell",       "Wonka",
    "Gringotts",     "Oceanic",         "Massive Dynamic", "Aperture",     "Black Mesa",   "Blue Sun",
    "Monarch",       "Pied Piper",      "Dunder Mifflin", "Prestige Worldwide", "Sterling Cooper", "Bluth Company",
    "Los Pollos",    "Nakatomi",        "Weyland",        "Virtucon",      "Gekko & Co",   "Duff",
    "Krusty Krab",   "Planet Express",  "Spacely",        "Cogswell",      "Buy n Large",  "Omni Consumer",
    "Rekall",        "InGen",           "Oscorp",         "LexCorp",
};
constexpr const char* kTitles[] = {
    "Engineer", "Manager", "Director", "Sales Lead", "Accountant", "Designer", "Nurse", "Teacher",
    "Consultant", "Architect", "Chef", "Driver", "Analyst", "Pharmacist", "Lawyer", "Editor",
    "Head of Operations", "Project Coordinator", "Receptionist", "Technician",
};
constexpr const char* kCities[] = {
    "London",   "Berlin",  "Paris",   "Madrid",   "Rome",      "Vienna",  "Prague",    "Warsaw",   "Oslo",
    "Dublin",   "Lisbon",  "Zürich",  "Munich",   "Hamburg",   "Lyon",    "Marseille", "Milan",    "Naples",
    "Seville",  "Porto",   "Kraków",  "Brno",     "Budapest",  "Gdańsk",  "Aarhus",    "Malmö",    "Bergen",
    "Cork",     "Leeds",   "Bristol", "Glasgow",  "Cardiff",   "Toronto", "Montréal",  "Boston",   "Chicago",
    "Denver",   "Seattle", "Austin",  "Portland",
};
constexpr const char* kCategories[] = {
    "Family", "Friends", "Work", "Club", "Choir", "School", "Neighbours", "Football", "Book Group", "Clients",
    "Suppliers", "Volunteers", "Climbing", "Parents", "Board", "Alumni", "Church", "Running", "Chess", "Garden",
};
constexpr const char* kPhoneTypes[] = {"CELL", "HOME", "WORK", "CELL,VOICE", "IPHONE"};

// A small, fixed generator: the same file on every run and machine.
class Draw {
public:
    // Each seed gets its own starting state; writeCard passes index + 1, so each card has its own
    // stream.
    explicit Draw(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ULL + 1) {}
    std::uint32_t next() {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        // Keeps only the high bits of the state: the shift leaves 31 bits, so results are below
        // 2^31.
        return static_cast<std::uint32_t>(state_ >> 33);
    }
    // n must be at least 1; the result lies in [0, n), e.g. below(3) gives 0, 1 or 2.
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint32_t>(n)); }
    // True for 60 of the 100 values when p is 60, so p is the chance in percent.
    bool percent(int p) { return below(100) < p; }
    template <typename T, std::size_t N>
    const char* pick(const T (&list)[N]) {
        return list[below(static_cast<int>(N))];
    }

private:
    std::uint64_t state_;
};

// The three styles take one draw to choose and then one or two more. For example, style 1 with 42
// prints "+44 7700 000042". The longest result, at 16 characters, fits the 40-byte buffer.
std::string phoneNumber(Draw& d) {
    char text[40];
    switch (d.below(3)) {
    case 0: std::snprintf(text, sizeof text, "+1 (555) %03d-%04d", d.below(1000), d.below(10000)); break;
    case 1: std::snprintf(text, sizeof text, "+44 7700 %06d", d.below(1000000)); break;
    default: std::snprintf(text, sizeof text, "+49 151 %08d", d.below(100000000)); break;
    }
    return text;
}

// Keeps ASCII letters only and lowercases them with | 0x20. UTF-8 bytes of accented letters are
// all at least 0x80 and are dropped, so "José" becomes "jos" and "Zoë" becomes "zo".
std::string asciiLower(std::string text) {
    std::string out;
    for (unsigned char c : text)
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) out += static_cast<char>(c | 0x20);
    return out;
}

void writeCard(std::ofstream& out, int index) {
    Draw d(static_cast<std::uint64_t>(index) + 1);
    const std::string given = d.pick(kGiven);
    const std::string family = d.pick(kFamily);
    // About one card in ten has a middle name. The N line still writes the empty middle slot, so
    // the field count stays fixed.
    const std::string middle = d.percent(10) ? std::string(d.pick(kGiven)) : std::string();
    char uid[64];
    // The decimal index at the end makes each UID distinct. The hex part is index times the
    // constant, wrapped to 32 bits.
    std::snprintf(uid, sizeof uid, "%08x-5a1e-4c0d-9b2f-%012d", static_cast<unsigned>(index) * 2654435761u, index);

    // Lines end in CRLF; the file is opened in binary mode so these bytes are written unchanged.
    out << "BEGIN:VCARD\r\nVERSION:3.0\r\n";
    out << "UID:" << uid << "\r\n";
    out << "N:" << family << ";" << given << ";" << middle << ";;\r\n";
    out << "FN:" << given << (middle.empty() ? "" : " " + middle) << " " << family << "\r\n";
    // One to three phone lines.
    const int phones = 1 + d.below(3);
    for (int p = 0; p < phones; ++p) out << "TEL;TYPE=" << d.pick(kPhoneTypes) << ":" << phoneNumber(d) << "\r\n";
    // The index in the address keeps e-mail addresses distinct even when names repeat.
    if (d.percent(60)) out << "EMAIL;TYPE=INTERNET:" << asciiLower(given) << "." << asciiLower(family) << index << "@example.com\r\n";
    if (d.percent(15)) out << "EMAIL;TYPE=INTERNET,WORK:" << asciiLower(given) << index << "@work.example.org\r\n";
    // A title is drawn only inside an ORG, so about 40% of cards have one.
    if (d.percent(50)) {
        out << "ORG:" << d.pick(kCompanies) << "\r\n";
        if (d.percent(80)) out << "TITLE:" << d.pick(kTitles) << "\r\n";
    }
    // The street reuses a family name; postal codes run from 10000 to 99999.
    if (d.percent(50))
        out << "ADR;TYPE=HOME:;;" << 1 + d.below(200) << " " << d.pick(kFamily) << " Street;" << d.pick(kCities)
            << ";;" << 10000 + d.below(90000) << ";\r\n";
    if (d.percent(30)) {
        char bday[16];
        // Years 1940 to 2004. Days stop at 28 so every month gives a real date.
        std::snprintf(bday, sizeof bday, "%04d-%02d-%02d", 1940 + d.below(65), 1 + d.below(12), 1 + d.below(28));
        out << "BDAY:" << bday << "\r\n";
    }
    if (d.percent(70)) {
        out << "CATEGORIES:" << d.pick(kCategories);
        if (d.percent(30)) out << "," << d.pick(kCategories);
        out << "\r\n";
    }
    out << "END:VCARD\r\n";
}

}  // namespace

void writeContactsFile(const std::filesystem::path& file, int count) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    // Stops at the first failed write, and a count of zero or less leaves an empty file.
    for (int i = 0; i < count && out; ++i) writeCard(out, i);
    out.close();
    // Checked after close so a failure while flushing is caught too.
    if (!out) {
        std::fprintf(stderr, "bench corpus: cannot write %s\n", file.c_str());
        std::abort();
    }
}

}  // namespace tabulink::bench
