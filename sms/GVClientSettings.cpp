/*
 * Parses the settings part of a Google Voice settings page into one record. Each field is read
 * from its page key with the accessor of its type. Every entry of the page's "groups" dictionary
 * becomes its own GVClientGroup object, stored under the same key.
 */
#include "sms/GVClientSettings.h"

// Two fields take keys of other names: "activeForwardingIds" fills activeForwardingList, and
// "disabledIdMap" fills disabledIds.
GVClientSettings::GVClientSettings(const pf::Value& d)
    : activeForwardingList(d["activeForwardingIds"].arrayValue()),
      baseUrl(d["baseUrl"].stringValue()),
      credits(d["credits"].integerValue()),
      defaultGreetingId(d["defaultGreetingId"].integerValue()),
      didInfos(d["didInfos"].arrayValue()),
      directConnect(d["directConnect"].boolValue()),
      disabledIds(d["disabledIdMap"].dictionaryValue()),
      doNotDisturb(d["doNotDisturb"].boolValue()),
      emailAddresses(d["emailAddresses"].arrayValue()),
      emailNotificationActive(d["emailNotificationActive"].boolValue()),
      emailNotificationAddress(d["emailNotificationAddress"].stringValue()),
      greetings(d["greetings"].arrayValue()),
      groupList(d["groupList"].arrayValue()),
      language(d["language"].stringValue()),
      primaryDid(d["primaryDid"].stringValue()),
      screenBehavior(d["screenBehavior"].integerValue()),
      showTranscripts(d["showTranscripts"].boolValue()),
      smsNotifications(d["smsNotifications"].arrayValue()),
      smsToEmailActive(d["smsToEmailActive"].boolValue()),
      smsToEmailSubject(d["smsToEmailSubject"].boolValue()),
      spam(d["spam"].integerValue()),
      timezone(d["timezone"].stringValue()),
      useDidAsCallerId(d["useDidAsCallerId"].boolValue()),
      useDidAsSource(d["useDidAsSource"].boolValue()) {
    // Each group gets a fresh shared object built from its own dictionary. When "groups" is
    // absent, it reads as empty and the map stays empty.
    for (const auto& [key, group] : d["groups"].dictionaryValue()) groups[key] = std::make_shared<GVClientGroup>(group);
}
