/*
 * Builds environments with a given number of variables and points `environ` at them, for good
 * through fix_environment or for a scope through EnvironmentOfSize. Each size is put together
 * once, from the kept variables, then the ordinary ones, then numbered fillers, and stays in a
 * static map so that `environ` can go on pointing into it.
 */
#include "environment.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

extern char** environ;

namespace {

// What the bench and its helpers read from the environment.
constexpr const char* KeptNames[] = {"PATH", "HOME", "TMPDIR", "LANG", "SOFTHSM2_CONF", "QUORBELLANE_USER_PIN"};

// The variables of an ordinary login on a Debian desktop, with values of
// their usual shape; none that the C library, the loader, OpenSSL, p11-kit,
// SoftHSMv2, valgrind or strace act on.
constexpr const char* OrdinaryVariables[] = {
    "SHELL=/bin/bash",
    "TERM=xterm-256color",
    "USER=bench",
    "LOGNAME=bench",
    "PWD=/home/bench/projects",
    "OLDPWD=/home/bench",
    "SHLVL=2",
    "DISPLAY=:0",
    "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus",
    "DEBUGINFOD_URLS=https://debuginfod.debian.net",
    "XDG_SESSION_ID=3",
    "XDG_SESSION_TYPE=x11",
    "XDG_SESSION_CLASS=user",
    "XDG_CURRENT_DESKTOP=GNOME",
    "DESKTOP_SESSION=gnome",
    "GDMSESSION=gnome",
    "WINDOWPATH=2",
    "MAIL=/var/mail/bench",
    "EDITOR=vi",
    "PAGER=less",
    "LESSOPEN=| /usr/bin/lesspipe %s",
    "LESSCLOSE=/usr/bin/lesspipe %s %s",
    "COLORTERM=truecolor",
    "HISTSIZE=1000",
    "HISTCONTROL=ignoredups",
    "GPG_TTY=/dev/pts/0",
};

// `pointers` leads into the characters of `entries`, so `entries` must not change once `pointers`
// is filled. A short string may hold its characters inside the object, which moves when the vector
// grows.
struct BuiltEnvironment {
    std::vector<std::string> entries;
    std::vector<char*> pointers;
};

// The values are copied at the first call and reused for every size, whatever `environ` points at
// later. Names that are not set are left out, so the list can be shorter than KeptNames.
std::vector<std::string>& kept_entries() {
    static std::vector<std::string> kept = [] {
        std::vector<std::string> list;
        for (const char* name : KeptNames)
            if (const char* value = std::getenv(name)) list.push_back(std::string(name) + "=" + value);
        return list;
    }();
    return kept;
}

// A std::map leaves its elements in place when others are added, so arrays handed out earlier stay
// valid as new sizes are built.
std::map<size_t, BuiltEnvironment>& built_environments() {
    static std::map<size_t, BuiltEnvironment> built;
    return built;
}

// The environment of `size` variables, made at its first use; null when the
// kept variables alone are more.
char** environment_of_size(size_t size) {
    auto& built = built_environments();
    if (auto found = built.find(size); found != built.end()) return found->second.pointers.data();
    const std::vector<std::string>& kept = kept_entries();
    // Tested before built[size] creates an element, so that a refused size leaves no unfinished
    // one for the lookup above to find.
    if (size < kept.size()) return nullptr;
    BuiltEnvironment& environment = built[size];
    environment.entries = kept;
    for (const char* entry : OrdinaryVariables) {
        if (environment.entries.size() == size) break;
        environment.entries.emplace_back(entry);
    }
    // With 4 kept variables and a size of 50, the 26 ordinary ones bring the count to 30 and this
    // loop adds fillers 001 to 020.
    for (size_t n = 1; environment.entries.size() < size; ++n) {
        char entry[64];
        std::snprintf(entry, sizeof entry, "BENCH_FILLER_%03zu=filler value %zu", n, n);
        environment.entries.emplace_back(entry);
    }
    // Taken only now that the last entry is in place, since adding one could move the others.
    for (std::string& entry : environment.entries) environment.pointers.push_back(entry.data());
    environment.pointers.push_back(nullptr);
    return environment.pointers.data();
}

size_t fixedSize = 0;

}  // namespace

bool fix_environment(size_t size, std::string& error) {
    char** environment = environment_of_size(size);
    if (environment == nullptr) {
        error = "an environment of " + std::to_string(size) + " variables cannot hold the " +
                std::to_string(kept_entries().size()) + " the bench needs";
        return false;
    }
    environ = environment;
    fixedSize = size;
    return true;
}

size_t fixed_environment_size() { return fixedSize; }

// `environ` is saved even when size is 0 or too small for the kept variables; it is then left as
// it is and the destructor puts back the same value.
EnvironmentOfSize::EnvironmentOfSize(size_t size) : saved_(environ) {
    if (size == 0) return;
    if (char** environment = environment_of_size(size)) environ = environment;
}

// Objects that overlap must end in the reverse order of their making, as nested scopes do, or an
// older one's environment would come back too late.
EnvironmentOfSize::~EnvironmentOfSize() { environ = saved_; }
