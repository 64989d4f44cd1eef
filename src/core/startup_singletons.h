// Singletons that must exist before the first frame. Each registers, during static
// initialisation, a function that makes sure it exists; the application main runs the list once.
//
// The singleton convention: a singleton is a function-local static built by its getter on first
// use. A constructor that throws leaves it unbuilt, so the next use tries again; destroyers run
// at exit in reverse order of construction.
#pragma once

namespace application {

using StartupFunction = void (*)();

// Appends a function to the start-up list when constructed; used as a static object.
struct StartupSingletonRegistration {
    explicit StartupSingletonRegistration(StartupFunction function);
};

// Calls every registered function in registration order, then empties the list, so that a
// second run calls nothing.
void RunStartupSingletons();

// Functions waiting in the list.
int StartupSingletonCount();

}  // namespace application
