/*
 * Removes one holder; the last one zeroes the count before destroy() deletes the object.
 */
#include "base/object.h"

namespace base {

void Object::destroy() { delete this; }

int32_t Object::release()
{
    assert(count > 0);
    if (count == 1) {
        count = 0;
        destroy();
        return 0;
    }
    return --count;
}

}  // namespace base
