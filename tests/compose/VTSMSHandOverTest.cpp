// The lists a send takes from a message list: which rows, their bodies with
// the tags filled in, one shared body or one per row, and the rows that
// repeat earlier ones.
#include "compose/VTSMSHandOver.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/model/VTGroupAttachment.h"
#include "core/model/VTGroupMessage.h"
#include "core/model/VTGroupMessages.h"
#include "core/model/VTGroupRecipient.h"
#include "core/model/VTLabelValue.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Strings.h"
#include "tests/support/TestSupport.h"

namespace {

using Texts = std::vector<std::string>;

std::shared_ptr<VTGroupRecipient> row(std::int64_t id, std::string mobile, Texts cells, bool selected = true,
                                      Texts further = {}) {
    auto r = std::make_shared<VTGroupRecipient>();
    r->contactId = id;
    r->mobile = std::move(mobile);
    r->fieldValues = std::move(cells);
    r->selected = selected;
    r->mobiles = std::move(further);
    return r;
}

std::shared_ptr<VTGroupMessage> block(std::string body, Texts headings,
                                      std::vector<std::shared_ptr<VTGroupRecipient>> rows,
                                      std::vector<std::pair<std::string, std::string>> defines = {}) {
    auto b = std::make_shared<VTGroupMessage>();
    b->message = std::move(body);
    b->columnHeaders = std::move(headings);
    b->contacts = std::move(rows);
    for (auto& [label, value] : defines) b->defines.push_back(std::make_shared<VTLabelValue>(label, value));
    return b;
}

VTSMSHandOver::Lists lists(std::vector<std::shared_ptr<VTGroupMessage>> blocks, const std::string& mapType = "google") {
    VTGroupMessages list(std::move(blocks));
    return VTSMSHandOver::generate(list, mapType);
}

// Every row's body as the send would take it.
Texts bodies(const VTSMSHandOver::Lists& l) {
    Texts out;
    for (std::size_t i = 0; i < l.phonenumbers.size(); ++i) out.push_back(l.bodyOfRow(i));
    return out;
}

TEST(VTSMSHandOver, FillsTagsFromDefinesThenColumns) {
    const struct {
        const char* name = {};
        std::string body = {};
        Texts headings = {};
        Texts cells = {};
        std::vector<std::pair<std::string, std::string>> defines = {};
        std::string expected = {};
    } cases[] = {
        {.name = "blanks and case are ignored in the name", .body = "Hi {First Name}!",
         .headings = {"firstname", "Mobile"}, .cells = {"Ann", "1"}, .expected = "Hi Ann!"},
        {.name = "the tag is replaced however it is written", .body = "{NAME} {name} { Name }",
         .headings = {"Name", "Mobile"}, .cells = {"Ann", "1"}, .expected = "Ann Ann Ann"},
        {.name = "a define wins over a heading", .body = "Come to {Event}", .headings = {"Event", "Mobile"},
         .cells = {"cell", "1"}, .defines = {{"Event", "the party"}}, .expected = "Come to the party"},
        {.name = "the first matching define", .body = "{Day}", .headings = {"Mobile"}, .cells = {"1"},
         .defines = {{"day", "Monday"}, {"Day", "Tuesday"}}, .expected = "Monday"},
        {.name = "a tag that matches nothing stays", .body = "Dear {Nobody}", .headings = {"Name", "Mobile"},
         .cells = {"Ann", "1"}, .expected = "Dear {Nobody}"},
        {.name = "a value holding a tag is not filled again", .body = "{Greeting}, {Name}",
         .headings = {"Greeting", "Name", "Mobile"}, .cells = {"Hello {Name}", "Ann", "1"},
         .expected = "Hello {Name}, Ann"},
        {.name = "a define holding a tag is not filled again", .body = "{Event} for {Name}",
         .headings = {"Name", "Mobile"}, .cells = {"Ann", "1"}, .defines = {{"Event", "{Name}'s party"}},
         .expected = "{Name}'s party for Ann"},
        {.name = "a later brace restarts the tag", .body = "a {b {Name} c} d", .headings = {"Name", "Mobile"},
         .cells = {"Ann", "1"}, .expected = "a {b Ann c} d"},
        {.name = "an unclosed tag stays", .body = "Hi {Name", .headings = {"Name", "Mobile"}, .cells = {"Ann", "1"},
         .expected = "Hi {Name"},
        {.name = "a row short of cells reads the missing one as empty", .body = "[{Last}]",
         .headings = {"Mobile", "Last"}, .cells = {"1"}, .expected = "[]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto l = lists({block(c.body, c.headings, {row(1, "555", c.cells)}, c.defines)});
        ASSERT_EQ(l.phonenumbers.size(), 1u);
        EXPECT_EQ(l.bodyOfRow(0), c.expected);
    }
}

TEST(VTSMSHandOver, OneSharedBodyOnlyWhenAllBodiesAreEqual) {
    const Texts headings = {"Name", "Mobile", "Message"};
    // Only the second row has a text of its own.
    auto own = lists({block("Hello {Name}", headings,
                            {row(1, "111", {"Ann", "111", ""}), row(2, "222", {"Bob", "222", "Bye {Name}"}),
                             row(3, "333", {"Cy", "333", ""})})});
    ASSERT_TRUE(own.messageBodies.has_value());
    EXPECT_FALSE(own.messageBody.has_value());
    EXPECT_EQ(*own.messageBodies, (Texts{"Hello Ann", "Bye Bob", "Hello Cy"}));

    // A heading "MESSAGE" is the row's own text too; an empty one is not.
    auto upper = lists({block("Same", {"Mobile", "MESSAGE"}, {row(1, "111", {"111", ""}), row(2, "222", {"222", "Own"})})});
    ASSERT_TRUE(upper.messageBodies.has_value());
    EXPECT_EQ(*upper.messageBodies, (Texts{"Same", "Own"}));

    auto same = lists({block("Hello all", headings, {row(1, "111", {"Ann", "111", ""}), row(2, "222", {"Bob", "222", ""})})});
    EXPECT_FALSE(same.messageBodies.has_value());
    EXPECT_EQ(same.messageBody, std::optional<std::string>("Hello all"));

    auto none = lists({block("Hello", headings, {row(1, "111", {"Ann", "111", ""}, false)})});
    EXPECT_TRUE(none.empty());
    EXPECT_FALSE(none.messageBodies.has_value());
    EXPECT_FALSE(none.messageBody.has_value());
}

TEST(VTSMSHandOver, TakesSelectedRowsWithANumberInBlockOrder) {
    auto l = lists({block("A", {"Mobile"},
                          {row(1, "111", {"111"}), row(2, "", {""}), row(3, "333", {"333"}, false),
                           row(4, " ", {" "}, true, {"444"})}),
                    block("B", {"Mobile"}, {row(5, "555", {"555"}, true, {"556", "557"})})});
    EXPECT_EQ(l.phonenumbers, (Texts{"111", " ", "555"}));
    EXPECT_EQ(l.contactIds, (std::vector<std::int64_t>{1, 4, 5}));
    EXPECT_EQ(l.ccPhonenumbers, (std::vector<Texts>{{}, {"444"}, {"556", "557"}}));
    EXPECT_EQ(bodies(l), (Texts{"A", "A", "B"}));
}

TEST(VTSMSHandOver, SubjectTagGoesThePersonalisedWayWithThePlainOutcome) {
    auto b = block("No tags here", {"Name", "Mobile"}, {row(1, "111", {"Ann", "111"}), row(2, "222", {"Bob", "222"})});
    b->subject = "For {Name}";
    auto l = lists({b});
    EXPECT_FALSE(l.messageBodies.has_value());
    EXPECT_EQ(l.messageBody, std::optional<std::string>("No tags here"));
}

TEST(VTSMSHandOver, BodiesCarryTheBlocksMapLocations) {
    auto b = block("Meet at {Place}", {"Place", "Mobile"}, {row(1, "111", {"Cafe", "111"})});
    auto location = std::make_shared<VTGroupAttachment>();
    location->type = VTGroupAttachment::kTypeMapLocation;
    location->title = "Old Town";
    location->setCoordinate({59.5, 10.25});
    auto photo = std::make_shared<VTGroupAttachment>();
    photo->type = VTGroupAttachment::kTypePicture;
    photo->title = "640 x 480 px";
    b->attachments = {photo, location};
    auto google = lists({b}, "google");
    ASSERT_TRUE(google.messageBody.has_value());
    EXPECT_EQ(*google.messageBody, "Meet at Cafe\nOld Town\nhttp://maps.google.com/maps?q=59.500000,10.250000");
    auto apple = lists({b}, "Apple");
    ASSERT_TRUE(apple.messageBody.has_value());
    EXPECT_NE(apple.messageBody->find("maps.apple.com/maps?q=59.500000,10.250000"), std::string::npos);
}

TEST(VTSMSHandOver, ADuplicateIsARowWhoseEveryNumberHadTheSameBody) {
    using Bodies = std::optional<Texts>;
    const struct {
        const char* name;
        Texts numbers;
        std::vector<Texts> further;
        Bodies bodies;
        std::vector<bool> expected;
    } cases[] = {
        {"hyphens, parentheses and blanks do not tell numbers apart", {"(555) 010-0100", " 5550100100 ", "555-010-0100"},
         {}, std::nullopt, {false, true, true}},
        {"the same number with another body is sent", {"555", "555"}, {}, Bodies(Texts{"Hi Ann", "Hi Bob"}), {false, false}},
        {"the same number and body is not", {"555", "555", "666"}, {}, Bodies(Texts{"Hi", "Hi", "Hi"}),
         {false, true, false}},
        {"a further number that has not had it keeps the row", {"111", "111"}, {{}, {"222"}}, std::nullopt,
         {false, false}},
        {"once all its numbers had it the row is a duplicate", {"111", "111", "222"}, {{}, {"222"}, {"111"}},
         std::nullopt, {false, false, true}},
        {"further numbers count as reached", {"111", "222"}, {{"222"}, {}}, std::nullopt, {false, true}},
        {"blank further numbers are no numbers", {"111", "111"}, {{}, {" ", "-"}}, std::nullopt, {false, true}},
        {"a row without a number is never one", {" ", "()"}, {}, std::nullopt, {false, false}},
        {"no rows", {}, {}, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VTSMSHandOver::duplicateFlags(c.numbers, c.further, c.bodies), c.expected);
    }
}

TEST(VTSMSHandOver, DuplicatesFollowThePersonalisedBodies) {
    // Two rows to one number: the same name gives the same text.
    auto l = lists({block("Hi {Name}", {"Name", "Mobile"},
                          {row(1, "555-0100", {"Ann", "555-0100"}), row(2, "5550100", {"Ann", "5550100"}),
                           row(3, "555 0100", {"Bob", "555 0100"})})});
    ASSERT_TRUE(l.messageBodies.has_value());
    EXPECT_EQ(VTSMSHandOver::duplicateFlags(l), (std::vector<bool>{false, true, false}));
}

}  // namespace

namespace {

TEST(VTSMSHandOver, ARowWhoseNumberAndTextAnotherRowAlreadyReachedIsADuplicate) {
    // A sheet read back from a report and sent again: Ann's first row has a
    // result; her second row, with the same number and text, is ticked, as
    // is Bob's. Rows carry their result as the importer gives it (the code,
    // and the report's own cells) or as a send left it on them.
    const Texts headings = {"Name", "Mobile", "SendResult", "ResultMessage"};
    const struct {
        const char* name;
        std::int32_t result;
        std::string resultCell;     // the report's ResultMessage cell
        std::string errorMessage;   // what a send left on the row
        std::string firstName = "Ann";
        bool firstTicked = false;
        std::vector<bool> expected;  // per ticked row, in order
    } cases[] = {
        {"a row sent", 1, "", "", "Ann", false, {true, false}},
        {"a row that may have been sent, as the report says", 2, "The request timed out. The message may have been sent.",
         "", "Ann", false, {true, false}},
        {"a row that may have been sent, as the send left it", 2, "",
         "+15551000001: The message may have been sent.", "Ann", false, {true, false}},
        // Some of its parts reached the number: it counts as reached too.
        {"a row partly sent, as the report says", 2,
         "Partly sent: the service took 1 of the message's 3 parts and refused the others. Partner quota exceeded.",
         "", "Ann", false, {true, false}},
        {"a row partly sent, as the send left it", 2, "",
         "Partly sent: the service took 2 of the message's 3 parts and refused the others.", "Ann", false,
         {true, false}},
        {"a row partly sent, one of its numbers", 2, "",
         "+15551000001: Partly sent: the service took 1 of the message's 2 parts and refused the others.", "Ann",
         false, {true, false}},
        {"a row partly sent with another text", 2, "",
         "Partly sent: the service took 1 of the message's 2 parts and refused the others.", "Anne", false,
         {false, false}},
        {"a row refused: its number never got it", 2, "The 'To' number is not valid.", "", "Ann", false, {false, false}},
        {"a row never sent", 0, "", "", "Ann", false, {false, false}},
        {"a duplicate got nothing itself", 3, "", "", "Ann", false, {false, false}},
        {"a row sent with another text", 1, "", "", "Anne", false, {false, false}},
        // Ticked again, it goes again, as the user asked: the next row
        // repeats it within the send.
        {"a row sent, ticked again", 1, "", "", "Ann", true, {false, true, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto first = row(1, "555-0100", {c.firstName, "555-0100", "", c.resultCell}, c.firstTicked);
        first->sendResult = c.result;
        first->errorMessage = c.errorMessage;
        VTGroupMessages list(std::vector<std::shared_ptr<VTGroupMessage>>{
            block("Hi {Name}", headings,
                  {first, row(2, "5550100", {"Ann", "5550100", "", ""}), row(3, "555 0300", {"Bob", "555 0300", "", ""})})});
        const auto l = VTSMSHandOver::generate(list, "google");
        EXPECT_EQ(VTSMSHandOver::duplicateFlags(l, list, "google"), c.expected);
        // The rows sent now alone do not see it.
        EXPECT_EQ(VTSMSHandOver::duplicateFlags(l), c.firstTicked ? c.expected : std::vector<bool>(c.expected.size()));
        const auto twins = VTSMSHandOver::duplicateTwins(l, &list, "google");
        ASSERT_EQ(twins.size(), c.expected.size());
        for (std::size_t i = 0; i < twins.size(); ++i)
            EXPECT_EQ(twins[i], c.expected[i] ? std::vector<std::int64_t>{1} : std::vector<std::int64_t>{}) << i;
    }
}

// What the program writes in each language it ships for a row whose
// message may have reached its number (may have been sent; partly sent, 1 of
// 3 parts, with the service's reason after it), and for one that certainly
// did not (not sent; refused with the service's reason), as reports written
// today hold them.
struct WrittenIn {
    const char* language;
    const char* mayHaveBeenSent;
    const char* partlySent;
    const char* notSent;
};
const WrittenIn kWrittenIn[] = {
    {"en", "The request timed out. The message may have been sent.",
     "Partly sent: the service took 1 of the message's 3 parts and refused the others. Quota exceeded.",
     "Could not connect to the server. The message was not sent."},
    {"de", "Zeitüberschreitung. Die Nachricht wurde möglicherweise gesendet.",
     "Teilweise gesendet: Der Dienst hat 1 der 3 Teile der Nachricht angenommen und die übrigen abgelehnt. "
     "Quota exceeded.",
     "Die Nachricht wurde nicht gesendet."},
    {"es", "Tiempo agotado. Puede que el mensaje se haya enviado.",
     "Enviado en parte: el servicio aceptó 1 de las 3 partes del mensaje y rechazó las demás. "
     "Quota exceeded.",
     "El mensaje no se envió."},
    {"fr", "Délai dépassé. Le message a peut-être été envoyé.",
     "Envoyé en partie : le service a accepté 1 des 3 parties du message et refusé les autres. "
     "Quota exceeded.",
     "Le message n'a pas été envoyé."},
    {"it", "Tempo scaduto. Il messaggio potrebbe essere stato inviato.",
     "Inviato in parte: il servizio ha accettato 1 delle 3 parti del messaggio e rifiutato le altre. Quota exceeded.",
     "Il messaggio non è stato inviato."},
    {"ja", "タイムアウト。"
           "メッセージは送信された可能性が"
           "あります。",
     "一部のみ送信：サービスはメッセー"
     "ジのパートを 1 個受け付け（全 3 個）"
     "、残りを拒否しました。 Quota exceeded.",
     "メッセージは送信されませんでした"
     "。"},
    {"pt", "Tempo esgotado. A mensagem pode ter sido enviada.",
     "Enviada em parte: o serviço aceitou 1 das 3 partes da mensagem e recusou as demais. Quota exceeded.",
     "A mensagem não foi enviada."},
    {"ru", "Тайм-аут. Сообщени"
           "е, возможно, отправ"
           "лено.",
     "Отправлено частич"
     "но: сервис принял 1 и"
     "з 3 частей сообщени"
     "я и отклонил остал"
     "ьные. Quota exceeded.",
     "Сообщение не отпра"
     "влено."},
    {"zh-Hans", "超时。信息可能已发送。",
     "部分发送：服务接受了信息的 1 个部分"
     "（共 3 个），拒绝了其余部分。 Quota exceeded.",
     "信息未发送。"},
    {"zh-Hant", "逾時。訊息可能已傳送。",
     "部分傳送：服務接受了訊息的 1 個部分"
     "（共 3 個），拒絕了其餘部分。 Quota exceeded.",
     "訊息未傳送。"},
};

// A report written in one language and sent again in another: the row that
// may have reached its number still counts as reached, so its twin, ticked
// again, is a duplicate; a row that certainly did not reach it never counts.
// The result is read from the report's cell, or as a send left it on the row
// (a send resumed in another language). Texts are read as text: written back
// decomposed (NFD) or in capitals by another program, they say the same.
TEST(VTSMSHandOver, AReachedRowCountsWhateverLanguageWroteItAndWhateverLanguageReadsIt) {
    const Texts headings = {"Name", "Mobile", "SendResult", "ResultMessage"};
    // Every shipped language, and one without a table of its own (English).
    std::vector<std::string> readers;
    for (const auto& w : kWrittenIn) readers.push_back(w.language);
    readers.push_back("ko");
    for (const std::string& reader : readers) {
        pf::Device::shared().setLanguage(reader);
        for (const auto& w : kWrittenIn) {
            const struct {
                const char* what;
                std::string result;
                bool reached;
            } results[] = {
                {"may have been sent", w.mayHaveBeenSent, true},
                {"partly sent", w.partlySent, true},
                {"partly sent, one of the row's numbers", std::string("+15551000009: ") + w.partlySent, true},
                {"not sent", w.notSent, false},
                {"refused with the service's reason", "The 'To' number is not a valid phone number.", false},
                {"may have been sent, decomposed", tabulink::test::nfd(w.mayHaveBeenSent), true},
                {"partly sent, decomposed", tabulink::test::nfd(w.partlySent), true},
                {"partly sent, one of the row's numbers, decomposed",
                 tabulink::test::nfd(std::string("+15551000009: ") + w.partlySent), true},
                {"may have been sent, in capitals", pf::uppercase(w.mayHaveBeenSent), true},
                {"not sent, decomposed", tabulink::test::nfd(w.notSent), false},
            };
            for (const auto& r : results) {
                for (const bool inCell : {true, false}) {
                    SCOPED_TRACE(std::string("read in ") + reader + ", written in " + w.language + ": " + r.what +
                                 (inCell ? " (report cell)" : " (left by a send)"));
                    auto first = row(1, "555-0100", {"Ann", "555-0100", "Failed", inCell ? r.result : ""}, false);
                    first->sendResult = 2;
                    if (!inCell) first->errorMessage = r.result;
                    VTGroupMessages list(std::vector<std::shared_ptr<VTGroupMessage>>{
                        block("Hi {Name}", headings, {first, row(2, "5550100", {"Ann", "5550100", "", ""})})});
                    EXPECT_EQ(VTSMSHandOver::hasReached(*list.getGroupMessages()[0], *first), r.reached);
                    const auto l = VTSMSHandOver::generate(list, "google");
                    EXPECT_EQ(VTSMSHandOver::duplicateFlags(l, list, "google"), std::vector<bool>{r.reached});
                }
            }
        }
    }
    pf::Device::shared().setLanguage("en");
}

TEST(VTSMSHandOver, TheTwinsOfADuplicateAreTheRowsThatFirstReachedEachOfItsNumbers) {
    // A later row already reached (order does not matter for those); a row
    // whose two numbers two earlier rows reached names both, once each.
    auto reached = row(9, "333", {"Cy", "333"}, false);
    reached->sendResult = 1;
    VTGroupMessages list(std::vector<std::shared_ptr<VTGroupMessage>>{block(
        "Hi", {"Name", "Mobile"},
        {row(1, "111", {"Ann", "111"}), row(2, "222", {"Bob", "222"}), row(3, "111", {"Ann", "111"}, true, {"222", "111"}),
         row(4, "333", {"Cy", "333"}), reached})});
    const auto l = VTSMSHandOver::generate(list, "google");
    const auto twins = VTSMSHandOver::duplicateTwins(l, &list, "google");
    const std::vector<std::vector<std::int64_t>> expected = {{}, {}, {1, 2}, {9}};
    EXPECT_EQ(twins, expected);
}

}  // namespace
