#pragma once

// The maker's addresses behind the About screen and the crash-report mail:
// the support mailbox, the web host of the privacy and terms pages, and the
// store listing of the review link. They belong to the deployment; until the
// maker's own are filled in, they are names reserved for examples, so no
// mail or link reaches a stranger.
class TabulinkSite {
public:
    static constexpr const char* kSupportEmail = "support@tabulink.example";
    static constexpr const char* kWebHost = "www.tabulink.example";
    static constexpr const char* kStoreHost = "store.tabulink.example";
    static constexpr const char* kStoreAppId = "0000000000";
};
