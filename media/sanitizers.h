// Which sanitizer the code was built under, for the few places that must behave or expect
// differently there. GCC names the sanitizer with a macro, clang answers __has_feature.
#pragma once

#if defined(__SANITIZE_THREAD__)
#define DVDSWF_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define DVDSWF_THREAD_SANITIZER 1
#endif
#endif

#if defined(__SANITIZE_ADDRESS__)
#define DVDSWF_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DVDSWF_ADDRESS_SANITIZER 1
#endif
#endif

#ifdef DVDSWF_THREAD_SANITIZER
inline constexpr bool kThreadSanitizer = true;
#else
inline constexpr bool kThreadSanitizer = false;
#endif

#ifdef DVDSWF_ADDRESS_SANITIZER
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
