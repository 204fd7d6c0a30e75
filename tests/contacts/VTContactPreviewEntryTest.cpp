// A row of a message to contacts as the preview shows it: the number or
// address it goes to, its label in the device's language, the picture.
#include "contacts/VTContactPreviewEntry.h"

#include <gtest/gtest.h>

#include <memory>

#include "contacts/VTAddressBook.h"
#include "contacts/VTContact.h"
#include "contacts/VTContactsDB.h"
#include "contacts/VTLocalAddressBook.h"
#include "platform/addressbook/Labels.h"
#include "platform/addressbook/MemoryContactStore.h"
#include "platform/foundation/Device.h"
#include "tests/support/TestSupport.h"

namespace ab = pf::addressbook;

namespace {

// Each test gets a temporary home and a shared contacts database built over an in-memory store, so
// that pictures are read from contacts saved into that store.
class PreviewEntry : public tabulink::test::TempHomeTest {
protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        VTContactsDB::setShared(std::make_shared<VTContactsDB>(std::make_shared<VTAddressBook>(store),
                                                               std::make_shared<VTLocalAddressBook>()));
    }
    // Clearing the shared database and resetting the shared device keeps the language set in a
    // test from reaching the next one.
    void TearDown() override {
        VTContactsDB::setShared(nullptr);
        pf::Device::shared().reset();
    }

    std::shared_ptr<ab::MemoryContactStore> store = std::make_shared<ab::MemoryContactStore>();
};

// With the language set to "de", known labels are translated and an unknown label ("Boat") is
// shown as it is. When both a phone and an email index are given, the phone index wins. An index
// past the end, or no index at all, gives an empty address and label.
TEST_F(PreviewEntry, ShowsTheChosenNumberOrAddressWithItsLabel) {
    auto contact = std::make_shared<VTContact>("c1", "Ann Lee");
    contact->addAPhoneNumber("555 1", "Mobile");
    contact->addAPhoneNumber("555 2", "Home");
    contact->addAPhoneNumber("555 3", "Boat");
    contact->addAnEmailAddress("ann@work", "Work");
    pf::Device::shared().setLanguage("de");
    const struct {
        std::optional<std::size_t> phone, email;
        const char* address;
        const char* label;
    } cases[] = {
        {0, std::nullopt, "555 1", "Mobil"},
        {1, std::nullopt, "555 2", "Privat"},
        {2, std::nullopt, "555 3", "Boat"},  // a label the tables do not know
        {std::nullopt, 0, "ann@work", "Arbeit"},
        {1, 0, "555 2", "Privat"},           // the phone index wins
        {7, std::nullopt, "", ""},
        {std::nullopt, 3, "", ""},
        {std::nullopt, std::nullopt, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        VTContactPreviewEntry entry(contact, c.phone, c.email);
        EXPECT_EQ(entry.fullName(), "Ann Lee");
        EXPECT_EQ(entry.address(), c.address);
        EXPECT_EQ(entry.localizedAddressLabel(), c.label);
    }
    pf::Device::shared().setLanguage("en");
    // After switching back to "en", the same Home number shows its label as "Home".
    EXPECT_EQ(VTContactPreviewEntry(contact, 1, std::nullopt).localizedAddressLabel(), "Home");

    // Without a name the row shows the company, as the lists do; with
    // neither, no name at all (the address is beside it).
    auto company = std::make_shared<VTContact>("c2", "");
    company->company = "Acme";
    company->addAPhoneNumber("555 4", "Work");
    // A contact without a name shows its company. Once the company is cleared, the name shown is
    // empty.
    EXPECT_EQ(VTContactPreviewEntry(company, 0, std::nullopt).fullName(), "Acme");
    company->company.clear();
    EXPECT_EQ(VTContactPreviewEntry(company, 0, std::nullopt).fullName(), "");
}

// The picture is looked up by contact id in the store behind the shared database. It is named
// "addressbook:" plus that id, and its width is 1.
TEST_F(PreviewEntry, ThePictureComesFromTheAddressBook) {
    ab::ContactFields pictured;
    pictured.givenName = "Pic";
    pictured.image = ab::ContactImage::fromBase64(
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==",
        "image/png");
    ab::SaveRequest request;
    const std::string picId = request.addContact(pictured);
    const std::string plainId = request.addContact(ab::ContactFields{});
    // Both contacts must be saved, or neither id exists in the store.
    ASSERT_TRUE(store->execute(request));

    auto picture = VTContactPreviewEntry(std::make_shared<VTContact>(picId, "Pic"), 0, std::nullopt).picture();
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->name, "addressbook:" + picId);
    EXPECT_EQ(picture->size.width, 1);
    // A contact saved without an image gets no picture, and a null contact gets none either.
    EXPECT_FALSE(VTContactPreviewEntry(std::make_shared<VTContact>(plainId, ""), 0, std::nullopt).picture());
    EXPECT_FALSE(VTContactPreviewEntry(nullptr, 0, std::nullopt).picture());
}

}  // namespace
