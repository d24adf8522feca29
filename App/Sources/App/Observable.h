#pragma once

#include <utility>

namespace App {

/// Stores `value` in `owner`'s `field` and emits `owner`'s `changed` signal when the value
/// differs from what was there (`==`: texts, lists and optionals by value). Returns whether it
/// changed. The one way observable state is set, in coordinators and settings alike.
template <class Owner, class T, class U>
bool assignObserved(Owner* owner, T& field, U&& value, void (Owner::*changed)())
{
    if (field == value)
        return false;
    field = std::forward<U>(value);
    (owner->*changed)();
    return true;
}

} // namespace App
