/*
 * Turns signal numbers and signal codes into names by linear scans of two constant tables, writing
 * "#" and the decimal number into the caller's buffer when nothing matches. The tables hold only
 * the names the platform headers define, chosen through #ifdef. No lookup allocates, locks or
 * calls into the C library, which keeps them usable inside a signal handler.
 */
#include "crashreporter/TLCrashSignalNames.h"

#include <signal.h>

namespace tlcrash {
namespace {

struct SignalEntry {
    int signal;
    const char* name;
};

// First match wins, so an alias after its signal's own name is never used.
constexpr SignalEntry kSignals[] = {
    {SIGHUP, "SIGHUP"},   {SIGINT, "SIGINT"},       {SIGQUIT, "SIGQUIT"},   {SIGILL, "SIGILL"},
    {SIGTRAP, "SIGTRAP"}, {SIGABRT, "SIGABRT"},     {SIGIOT, "SIGIOT"},
#ifdef SIGEMT
    {SIGEMT, "SIGEMT"},
#endif
    {SIGBUS, "SIGBUS"},   {SIGFPE, "SIGFPE"},       {SIGKILL, "SIGKILL"},   {SIGUSR1, "SIGUSR1"},
    {SIGSEGV, "SIGSEGV"}, {SIGUSR2, "SIGUSR2"},     {SIGPIPE, "SIGPIPE"},   {SIGALRM, "SIGALRM"},
    {SIGTERM, "SIGTERM"},
#ifdef SIGSTKFLT
    {SIGSTKFLT, "SIGSTKFLT"},
#endif
    {SIGCHLD, "SIGCHLD"}, {SIGCONT, "SIGCONT"},     {SIGSTOP, "SIGSTOP"},   {SIGTSTP, "SIGTSTP"},
    {SIGTTIN, "SIGTTIN"}, {SIGTTOU, "SIGTTOU"},     {SIGURG, "SIGURG"},     {SIGXCPU, "SIGXCPU"},
    {SIGXFSZ, "SIGXFSZ"}, {SIGVTALRM, "SIGVTALRM"}, {SIGPROF, "SIGPROF"},   {SIGWINCH, "SIGWINCH"},
    {SIGIO, "SIGIO"},
#ifdef SIGPWR
    {SIGPWR, "SIGPWR"},
#endif
#ifdef SIGINFO
    {SIGINFO, "SIGINFO"},
#endif
    {SIGSYS, "SIGSYS"},
};

struct CodeEntry {
    int signal;  // 0: any signal (the sender codes)
    int code;
    const char* name;
};

// Fault codes of different signals share small values, so each is tied to its signal; the sender
// codes at the end carry signal 0 and are tried only after the signal-specific ones.
constexpr CodeEntry kCodes[] = {
    {SIGILL, ILL_ILLOPC, "ILL_ILLOPC"},   {SIGILL, ILL_ILLOPN, "ILL_ILLOPN"},   {SIGILL, ILL_ILLADR, "ILL_ILLADR"},
    {SIGILL, ILL_ILLTRP, "ILL_ILLTRP"},   {SIGILL, ILL_PRVOPC, "ILL_PRVOPC"},   {SIGILL, ILL_PRVREG, "ILL_PRVREG"},
    {SIGILL, ILL_COPROC, "ILL_COPROC"},   {SIGILL, ILL_BADSTK, "ILL_BADSTK"},
    {SIGFPE, FPE_INTDIV, "FPE_INTDIV"},   {SIGFPE, FPE_INTOVF, "FPE_INTOVF"},   {SIGFPE, FPE_FLTDIV, "FPE_FLTDIV"},
    {SIGFPE, FPE_FLTOVF, "FPE_FLTOVF"},   {SIGFPE, FPE_FLTUND, "FPE_FLTUND"},   {SIGFPE, FPE_FLTRES, "FPE_FLTRES"},
    {SIGFPE, FPE_FLTINV, "FPE_FLTINV"},   {SIGFPE, FPE_FLTSUB, "FPE_FLTSUB"},
    {SIGSEGV, SEGV_MAPERR, "SEGV_MAPERR"}, {SIGSEGV, SEGV_ACCERR, "SEGV_ACCERR"},
#ifdef SEGV_BNDERR
    {SIGSEGV, SEGV_BNDERR, "SEGV_BNDERR"},
#endif
#ifdef SEGV_PKUERR
    {SIGSEGV, SEGV_PKUERR, "SEGV_PKUERR"},
#endif
    {SIGBUS, BUS_ADRALN, "BUS_ADRALN"},   {SIGBUS, BUS_ADRERR, "BUS_ADRERR"},   {SIGBUS, BUS_OBJERR, "BUS_OBJERR"},
#ifdef BUS_MCEERR_AR
    {SIGBUS, BUS_MCEERR_AR, "BUS_MCEERR_AR"}, {SIGBUS, BUS_MCEERR_AO, "BUS_MCEERR_AO"},
#endif
    {SIGTRAP, TRAP_BRKPT, "TRAP_BRKPT"},  {SIGTRAP, TRAP_TRACE, "TRAP_TRACE"},
#ifdef TRAP_BRANCH
    {SIGTRAP, TRAP_BRANCH, "TRAP_BRANCH"},
#endif
#ifdef TRAP_HWBKPT
    {SIGTRAP, TRAP_HWBKPT, "TRAP_HWBKPT"},
#endif
    // Who sent it, for signals not raised by a fault.
    {0, SI_USER, "SI_USER"},   {0, SI_KERNEL, "SI_KERNEL"}, {0, SI_QUEUE, "SI_QUEUE"},
    {0, SI_TIMER, "SI_TIMER"}, {0, SI_MESGQ, "SI_MESGQ"},   {0, SI_ASYNCIO, "SI_ASYNCIO"},
    {0, SI_SIGIO, "SI_SIGIO"}, {0, SI_TKILL, "SI_TKILL"},
};

// Writes the digits in reverse into a scratch array, then copies them out in order after "#" and
// an optional "-": -12 gives digits "21" and the buffer "#-12". Ten digits, a sign, "#" and the
// terminator need at most 13 bytes, within kUnknownNameSize.
const char* numbered(int value, char* buffer) {
    char digits[12];
    int n = 0;
    long v = value;
    const bool negative = v < 0;
    if (negative) v = -v;
    // The do/while yields one digit even for zero, giving "#0".
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v > 0);
    int at = 0;
    buffer[at++] = '#';
    if (negative) buffer[at++] = '-';
    while (n > 0) buffer[at++] = digits[--n];
    buffer[at] = '\0';
    return buffer;
}

}  // namespace

const char* signalName(int signal, char* buffer) {
    // The first entry with this number wins, which is how an alias listed later is skipped.
    for (const SignalEntry& entry : kSignals)
        if (entry.signal == signal) return entry.name;
    return numbered(signal, buffer);
}

const char* signalCodeName(int signal, int code, char* buffer) {
    for (const CodeEntry& entry : kCodes)
        if (entry.signal == signal && entry.code == code) return entry.name;
    // A code with no entry for this signal is matched against the sender codes: SIGABRT from
    // raise() has no SIGABRT entries, so SI_TKILL is found here.
    for (const CodeEntry& entry : kCodes)
        if (entry.signal == 0 && entry.code == code) return entry.name;
    // Neither pass matched, so the number itself is written into the caller's buffer.
    return numbered(code, buffer);
}

}  // namespace tlcrash
