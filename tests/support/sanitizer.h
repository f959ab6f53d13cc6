// Whether the test program is built with the address sanitizer, for tests
// that run a smaller slice of their random cases under it.
#ifndef KELVOR_TESTS_SUPPORT_SANITIZER_H
#define KELVOR_TESTS_SUPPORT_SANITIZER_H

namespace testsupport {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool addressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool addressSanitizer = true;
#else
constexpr bool addressSanitizer = false;
#endif
#else
constexpr bool addressSanitizer = false;
#endif

}  // namespace testsupport

#endif
