#pragma once

// Base of the process-wide singletons: the derived constructor stores itself
// in s_pInstance and the derived destructor clears it.
template <typename T> class uSingleton
{
public:
    static inline T* s_pInstance = nullptr;

protected:
    uSingleton() = default;
    ~uSingleton() = default;
    uSingleton(const uSingleton&) = delete;
    uSingleton& operator=(const uSingleton&) = delete;
};
