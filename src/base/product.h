// The product name, version and release date, as the server's version answer
// and the fatal-error messages show them.
#ifndef KELVOR_BASE_PRODUCT_H
#define KELVOR_BASE_PRODUCT_H

namespace base {

inline constexpr char kProductName[] = "KELVOR";
inline constexpr char kProductVersion[] = "3.6 Beta 2 (rev. 1691)";
inline constexpr char kReleaseMonth[] = "Mar";
inline constexpr char kReleaseYear[] = "2006";

}  // namespace base

#endif
