#pragma once

// One owner of a kind of screens' state is in use at a time: the program's
// own, made on first use and kept to the end of the run (its destructor
// lets what it runs finish), unless an InUse puts another (a test's) in use.
// Emulation thread only.

#include <memory>

namespace zorvik::ui {

namespace detail {
template <class Owner>
inline std::unique_ptr<Owner> program_owner;
template <class Owner>
inline Owner* owner_in_use = nullptr;
}  // namespace detail

template <class Owner>
Owner& owner_in_use() {
    if (detail::owner_in_use<Owner> == nullptr) {
        if (!detail::program_owner<Owner>) detail::program_owner<Owner> = std::make_unique<Owner>();
        detail::owner_in_use<Owner> = detail::program_owner<Owner>.get();
    }
    return *detail::owner_in_use<Owner>;
}

// Puts `owner` in use for its lifetime, then the one before it again.
template <class Owner>
class InUse {
public:
    explicit InUse(Owner& owner) : previous_(detail::owner_in_use<Owner>) { detail::owner_in_use<Owner> = &owner; }
    ~InUse() { detail::owner_in_use<Owner> = previous_; }
    InUse(const InUse&) = delete;
    InUse& operator=(const InUse&) = delete;

private:
    Owner* previous_;
};

}  // namespace zorvik::ui
