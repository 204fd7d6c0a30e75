#pragma once

#include <string>

// One entry of the FAQ screen: a question, its answer, and whether the
// answer is shown.
struct FAQObject {
    std::string question;
    std::string answer;  // the answer's lines joined by "\n"
    int flag = 0;        // 0 answer hidden, anything else shown
};
