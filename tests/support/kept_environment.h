#pragma once

// The environment of a test: SDL reads a copy of it made at its first look,
// so a variable SDL is to see changes in both, and a test puts both back as
// it found them.

#include <SDL3/SDL.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace vosk::testing {

inline void set_variable(const char* name, const char* value) {
    ::setenv(name, value, 1);
    SDL_SetEnvironmentVariable(SDL_GetEnvironment(), name, value, true);
}

inline void unset_variable(const char* name) {
    ::unsetenv(name);
    SDL_UnsetEnvironmentVariable(SDL_GetEnvironment(), name);
}

// The whole environment as it was made, SDL's copy too, put back when it goes.
class KeptEnvironment {
public:
    KeptEnvironment() {
        for (char** entry = environ; *entry != nullptr; ++entry) entries_.emplace_back(*entry);
    }
    ~KeptEnvironment() {
        ::clearenv();
        SDL_Environment* sdl = SDL_GetEnvironment();
        if (char** names = SDL_GetEnvironmentVariables(sdl)) {
            for (char** entry = names; *entry != nullptr; ++entry) {
                const std::string text = *entry;
                SDL_UnsetEnvironmentVariable(sdl, text.substr(0, text.find('=')).c_str());
            }
            SDL_free(names);
        }
        for (const std::string& entry : entries_) {
            const std::size_t equals = entry.find('=');
            const std::string name = entry.substr(0, equals), value = entry.substr(equals + 1);
            ::setenv(name.c_str(), value.c_str(), 1);
            SDL_SetEnvironmentVariable(sdl, name.c_str(), value.c_str(), true);
        }
    }
    KeptEnvironment(const KeptEnvironment&) = delete;
    KeptEnvironment& operator=(const KeptEnvironment&) = delete;

private:
    std::vector<std::string> entries_;
};

}  // namespace vosk::testing
