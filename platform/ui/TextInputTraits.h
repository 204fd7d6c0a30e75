#pragma once

namespace pf::ui {

enum class KeyboardType {
    Default = 0,
    ASCIICapable = 1,
    NumbersAndPunctuation = 2,
    URL = 3,
    NumberPad = 4,
    PhonePad = 5,
    NamePhonePad = 6,
    EmailAddress = 7,
    DecimalPad = 8,
};

enum class AutocapitalizationType { None = 0, Words = 1, Sentences = 2, AllCharacters = 3 };
enum class AutocorrectionType { Default = 0, No = 1, Yes = 2 };
enum class SpellCheckingType { Default = 0, No = 1, Yes = 2 };

// The keyboard a text input brings up and what it does to the typing. A
// plain record: headless, nothing corrects or capitalises, but screens set
// these and tests read them.
struct TextInputTraits {
    KeyboardType keyboardType = KeyboardType::Default;
    AutocapitalizationType autocapitalizationType = AutocapitalizationType::Sentences;
    AutocorrectionType autocorrectionType = AutocorrectionType::Default;
    SpellCheckingType spellCheckingType = SpellCheckingType::Default;
    bool secureTextEntry = false;  // shown as dots; the text itself is kept as typed
};

}  // namespace pf::ui
