/*
 * Parses WWW-Authenticate or Proxy-Authenticate challenges, picks the strongest scheme it can
 * answer, and writes the matching Authorization or Proxy-Authorization header. createFromResponse
 * builds an object from a 401 or 407 reply and runs choose. applyCredentials then signs requests
 * with Basic or Digest and counts how often it did, and updateFromResponse reads the next 401 or
 * 407 to tell a refusal from a stale Digest nonce. The chosen scheme, parameters, nonce count and
 * invalid reason are guarded by mutex_, which choose expects its caller to hold.
 */
#include "platform/net/HTTPAuthentication.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdio>

#include "platform/foundation/Base64.h"
#include "platform/foundation/Strings.h"
#include "platform/net/NetErrors.h"

namespace pf::net {
namespace {

// Visible ASCII except the separators, so space, controls, DEL and bytes above 127 all end a
// token.
bool isTokenChar(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u <= 32 || u >= 127) return false;
    return std::string_view("\"(),/:;<=>?@[\\]{}").find(c) == std::string_view::npos;
}

std::string hexDigest(const std::string& algorithm, const std::string& text) {
    // Any algorithm beginning "SHA-256", including "SHA-256-sess", uses SHA-256; everything else
    // uses MD5.
    const EVP_MD* md = algorithm.rfind("SHA-256", 0) == 0 ? EVP_sha256() : EVP_md5();
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(text.data(), text.size(), out, &len, md, nullptr);
    // Lowercase hex, two characters per byte: 32 characters for MD5 and 64 for SHA-256.
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < len; ++i) {
        hex.push_back(kHex[out[i] >> 4]);
        hex.push_back(kHex[out[i] & 15]);
    }
    return hex;
}

// Writes a quoted-string with a backslash before each '"' and '\', so a"b becomes "a\"b".
std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    return out + "\"";
}

// Higher ranks are preferred, and choose ranks Basic 1, so any supported Digest beats it. A
// missing algorithm means MD5.
int digestRank(const std::string& algorithm) {
    std::string a = uppercase(algorithm);
    if (a == "SHA-256" || a == "SHA-256-SESS") return 3;
    if (a == "MD5" || a == "MD5-SESS" || a.empty()) return 2;
    return 0;  // SHA-512-256 and others are not offered here
}

}  // namespace

std::vector<HTTPAuthentication::Challenge> HTTPAuthentication::parseChallenges(
    const std::vector<std::string>& headerValues) {
    std::vector<Challenge> out;
    for (const std::string& value : headerValues) {
        // Parameters belong to a challenge of their own header value: one
        // that opens with a parameter is not read as the previous header's.
        const std::size_t firstOfValue = out.size();
        std::size_t i = 0;
        const std::size_t n = value.size();
        auto skipBlanks = [&] {
            while (i < n && (value[i] == ' ' || value[i] == '\t')) ++i;
        };
        auto readToken = [&] {
            std::size_t start = i;
            while (i < n && isTokenChar(value[i])) ++i;
            return value.substr(start, i - start);
        };
        while (i < n) {
            skipBlanks();
            if (i < n && value[i] == ',') {
                ++i;
                continue;
            }
            std::string token = readToken();
            if (token.empty()) {
                ++i;  // stray character: skip it
                continue;
            }
            skipBlanks();
            if (i < n && value[i] == '=') {
                // name=value of the current challenge.
                const bool owned = out.size() > firstOfValue;
                ++i;
                skipBlanks();
                std::string v;
                // Inside quotes a backslash takes the next character literally; an unclosed quote
                // runs to the end of the value.
                if (i < n && value[i] == '"') {
                    ++i;
                    while (i < n && value[i] != '"') {
                        if (value[i] == '\\' && i + 1 < n) ++i;
                        v.push_back(value[i++]);
                    }
                    if (i < n) ++i;
                } else {
                    while (i < n && value[i] != ',' && value[i] != ' ' && value[i] != '\t') v.push_back(value[i++]);
                }
                if (owned) out.back().params[lowercase(token)] = v;
                continue;
            }
            // A new challenge; a token68 may follow (kept under "").
            out.push_back(Challenge{token, {}});
            // Looks ahead one token to tell a token68 from a first parameter. "Bearer abc=="
            // stores "abc==" under "", and a lone '=' at the very end, as in "Basic abc=", is
            // token68 too. "Digest realm=\"x\"" rewinds, so the loop reads realm as a parameter.
            std::size_t save = i;
            std::string next = readToken();
            skipBlanks();
            bool isParam = i < n && value[i] == '=' && !next.empty() && i + 1 < n && value[i + 1] != '=' &&
                           value[i + 1] != ',';
            if (!next.empty() && !isParam) {
                std::string t68 = next;
                while (i < n && value[i] == '=') t68.push_back(value[i++]);
                out.back().params[""] = t68;
            } else {
                i = save;
            }
        }
    }
    return out;
}

HTTPAuthentication::HTTPAuthentication(Token, bool proxy) : proxy_(proxy) {}

std::shared_ptr<HTTPAuthentication> HTTPAuthentication::createFromResponse(const HTTPMessage& response) {
    // 407 means the proxy asked; a status other than 401 or 407 yields no object.
    bool proxy = response.statusCode() == 407;
    if (response.statusCode() != 401 && !proxy) return nullptr;
    std::vector<std::string> values = response.headers().values(proxy ? "Proxy-Authenticate" : "WWW-Authenticate");
    std::vector<Challenge> challenges = parseChallenges(values);
    if (challenges.empty()) return nullptr;
    auto auth = std::make_shared<HTTPAuthentication>(Token{}, proxy);
    // choose expects mutex_ held, even though no other thread can see auth yet.
    std::lock_guard<std::mutex> lock(auth->mutex_);
    // The object is still returned when no challenge is supported, so that isValid can report why.
    if (!auth->choose(challenges)) auth->invalidReason_ = kStreamErrorHTTPAuthenticationTypeUnsupported;
    return auth;
}

bool HTTPAuthentication::choose(const std::vector<Challenge>& challenges) {
    const Challenge* best = nullptr;
    int bestRank = 0;
    // Strict '>' keeps the first challenge among equal ranks; a Digest challenge without a nonce
    // is never chosen.
    for (const Challenge& c : challenges) {
        int rank = 0;
        if (equalsIgnoringCase(c.scheme, "Basic")) {
            rank = 1;
        } else if (equalsIgnoringCase(c.scheme, "Digest") && c.params.count("nonce")) {
            auto alg = c.params.find("algorithm");
            rank = digestRank(alg == c.params.end() ? "" : alg->second);
            auto qop = c.params.find("qop");
            // qop is a comma list. Without any qop, the reply takes the older form that has no nc
            // and no cnonce.
            if (rank && qop != c.params.end()) {
                bool auth = false;
                for (const std::string& q : split(qop->second, ","))
                    if (equalsIgnoringCase(trim(q), "auth")) auth = true;
                if (!auth) rank = 0;  // auth-int alone is not offered
            }
        }
        if (rank > bestRank) {
            best = &c;
            bestRank = rank;
        }
    }
    if (!best) return false;
    params_ = best->params;
    if (bestRank == 1) {
        scheme_ = "Basic";
        return true;
    }
    scheme_ = "Digest";
    auto alg = params_.find("algorithm");
    // Upper-cased so that "sha-256" matches, then the -sess suffixes go back to the mixed-case
    // spelling written into the header.
    algorithm_ = alg == params_.end() ? "MD5" : uppercase(alg->second);
    if (algorithm_ == "MD5-SESS") algorithm_ = "MD5-sess";
    if (algorithm_ == "SHA-256-SESS") algorithm_ = "SHA-256-sess";
    // qop being present implies "auth" was listed, because the ranking checked it.
    qopAuth_ = params_.count("qop") > 0;
    auto uh = params_.find("userhash");
    userhash_ = uh != params_.end() && equalsIgnoringCase(uh->second, "true");
    // A new challenge restarts counting, so the next request sends nc 00000001.
    nonceCount_ = 0;
    return true;
}

bool HTTPAuthentication::isValid(Error* reason) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (invalidReason_ == 0) return true;
    if (reason) {
        const char* text = invalidReason_ == kStreamErrorHTTPAuthenticationTypeUnsupported
                               ? "the server asks for an authentication scheme this system does not speak"
                               : "the server refused the credentials";
        *reason = Error{kCFNetworkErrorDomain, invalidReason_, text, {}};
    }
    return false;
}

std::string HTTPAuthentication::method() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return scheme_;
}

std::string HTTPAuthentication::realm() const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = params_.find("realm");
    return it == params_.end() ? std::string() : it->second;
}

void HTTPAuthentication::setClientNonce(std::string cnonce) {
    std::lock_guard<std::mutex> lock(mutex_);
    fixedCnonce_ = std::move(cnonce);
}

bool HTTPAuthentication::applyCredentials(HTTPMessage& request, const std::string& user, const std::string& password,
                                          Error* error) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto refuse = [&](const std::string& why) {
        if (error) *error = networkError(kHTTPErrorBadCredentials, why);
        return false;
    };
    if (invalidReason_ != 0) return refuse("the authentication object is no longer valid");
    const char* field = proxy_ ? "Proxy-Authorization" : "Authorization";
    std::string value;
    if (scheme_ == "Basic") {
        // Basic joins user and password with ':', so a colon in the user name would make the pair
        // ambiguous.
        if (user.find(':') != std::string::npos) return refuse("a Basic user name cannot hold \":\"");
        std::string pair = user + ":" + password;
        value = "Basic " + base64Encode(Data{std::vector<std::uint8_t>(pair.begin(), pair.end())});
    } else {
        // choose required a nonce for Digest, so nonce is always present; a missing realm reads as
        // an empty string.
        const std::string& realm = params_["realm"];
        const std::string& nonce = params_["nonce"];
        // CONNECT signs host:port, and every other method signs the request target.
        std::string uri = request.method() == "CONNECT" ? request.url().hostAndPort() : request.url().requestTarget();
        std::string cnonce = fixedCnonce_;
        // A client nonce set through setClientNonce is used as is; otherwise 16 random bytes are
        // base64-encoded.
        if (cnonce.empty()) {
            unsigned char raw[16];
            RAND_bytes(raw, sizeof raw);
            cnonce = base64Encode(Data{std::vector<std::uint8_t>(raw, raw + sizeof raw)});
        }
        char nc[9];
        // Eight lowercase hex digits counting requests under this nonce, starting at 00000001.
        std::snprintf(nc, sizeof nc, "%08x", ++nonceCount_);
        std::string ha1 = hexDigest(algorithm_, user + ":" + realm + ":" + password);
        // The -sess variants rehash HA1 with the nonce and the client nonce.
        if (algorithm_.size() > 5 && algorithm_.compare(algorithm_.size() - 5, 5, "-sess") == 0)
            ha1 = hexDigest(algorithm_, ha1 + ":" + nonce + ":" + cnonce);
        std::string ha2 = hexDigest(algorithm_, request.method() + ":" + uri);
        // With qop the response covers the nonce, count, client nonce and "auth"; without it, only
        // HA1, the nonce and HA2.
        std::string response = qopAuth_ ? hexDigest(algorithm_, ha1 + ":" + nonce + ":" + nc + ":" + cnonce + ":auth:" + ha2)
                                        : hexDigest(algorithm_, ha1 + ":" + nonce + ":" + ha2);
        // With userhash the name sent is the hash of user:realm, not the user name itself.
        std::string name = userhash_ ? hexDigest(algorithm_, user + ":" + realm) : user;
        value = "Digest username=" + quoted(name) + ", realm=" + quoted(realm) + ", uri=" + quoted(uri) +
                ", algorithm=" + algorithm_ + ", nonce=" + quoted(nonce) + ", response=" + quoted(response);
        if (qopAuth_) value += ", qop=auth, nc=" + std::string(nc) + ", cnonce=" + quoted(cnonce);
        if (params_.count("opaque")) value += ", opaque=" + quoted(params_["opaque"]);
        if (userhash_) value += ", userhash=true";
    }
    if (!request.setHeaderField(field, value)) return refuse("the credentials hold characters a header cannot carry");
    // Counts only headers actually set; updateFromResponse uses it to know whether a challenge
    // answers sent credentials.
    ++applied_;
    return true;
}

void HTTPAuthentication::updateFromResponse(const HTTPMessage& response) {
    bool proxy = response.statusCode() == 407;
    // Ignores replies that are not challenges, and challenges of the other kind (proxy versus
    // origin).
    if ((response.statusCode() != 401 && !proxy) || proxy != proxy_) return;
    // Parsing touches no member, so it runs before the lock is taken.
    std::vector<Challenge> challenges =
        parseChallenges(response.headers().values(proxy ? "Proxy-Authenticate" : "WWW-Authenticate"));
    std::lock_guard<std::mutex> lock(mutex_);
    if (invalidReason_ != 0) return;
    // Nothing has been sent yet, so the new challenge simply replaces the chosen one.
    if (applied_ == 0) {
        if (!choose(challenges)) invalidReason_ = kStreamErrorHTTPAuthenticationTypeUnsupported;
        return;
    }
    // Credentials went out and were answered with a new challenge: refused,
    // unless a Digest nonce merely went stale.
    bool counted = false;  // one renewal per reply, however many challenges it holds
    // Only a stale Digest challenge, while Digest is the chosen scheme, renews; anything else,
    // including a reply with no challenge, leaves the credentials marked refused.
    for (const Challenge& c : challenges) {
        auto stale = c.params.find("stale");
        if (scheme_ == "Digest" && equalsIgnoringCase(c.scheme, "Digest") && stale != c.params.end() &&
            equalsIgnoringCase(stale->second, "true")) {
            // A server that calls every nonce stale would be answered
            // without end: after a few renewals its answer counts as a refusal.
            if (!counted && ++staleRenewals_ > kMaxStaleRenewals) break;
            counted = true;
            // choose on that single challenge takes its new nonce and restarts the count. Setting
            // applied_ back to 0 lets the next reply be read as a first challenge again.
            if (choose({c})) {
                applied_ = 0;
                return;
            }
        }
    }
    invalidReason_ = kStreamErrorHTTPAuthenticationBadPassword;
}

}  // namespace pf::net
