#pragma once

namespace pf::addressbook {

// The standard labels of labelled values, as the store keeps them: wrapped
// in "_$!<" and ">!$_" so they stand apart from a label the user typed.
// Readers unwrap them for display.
inline constexpr const char* kLabelHome = "_$!<Home>!$_";
inline constexpr const char* kLabelWork = "_$!<Work>!$_";
inline constexpr const char* kLabelSchool = "_$!<School>!$_";
inline constexpr const char* kLabelOther = "_$!<Other>!$_";
inline constexpr const char* kLabelPhoneNumberMobile = "_$!<Mobile>!$_";
inline constexpr const char* kLabelPhoneNumberMain = "_$!<Main>!$_";
inline constexpr const char* kLabelPhoneNumberHomeFax = "_$!<HomeFAX>!$_";
inline constexpr const char* kLabelPhoneNumberWorkFax = "_$!<WorkFAX>!$_";
inline constexpr const char* kLabelPhoneNumberOtherFax = "_$!<OtherFAX>!$_";
inline constexpr const char* kLabelPhoneNumberPager = "_$!<Pager>!$_";
// Two standard labels the platform keeps unwrapped.
inline constexpr const char* kLabelPhoneNumberiPhone = "iPhone";
inline constexpr const char* kLabelEmailiCloud = "iCloud";
inline constexpr const char* kLabelURLAddressHomePage = "_$!<HomePage>!$_";
inline constexpr const char* kLabelDateAnniversary = "_$!<Anniversary>!$_";
inline constexpr const char* kLabelFather = "_$!<Father>!$_";
inline constexpr const char* kLabelMother = "_$!<Mother>!$_";
inline constexpr const char* kLabelParent = "_$!<Parent>!$_";
inline constexpr const char* kLabelBrother = "_$!<Brother>!$_";
inline constexpr const char* kLabelSister = "_$!<Sister>!$_";
inline constexpr const char* kLabelChild = "_$!<Child>!$_";
inline constexpr const char* kLabelFriend = "_$!<Friend>!$_";
inline constexpr const char* kLabelSpouse = "_$!<Spouse>!$_";
inline constexpr const char* kLabelPartner = "_$!<Partner>!$_";
inline constexpr const char* kLabelAssistant = "_$!<Assistant>!$_";
inline constexpr const char* kLabelManager = "_$!<Manager>!$_";

}  // namespace pf::addressbook
