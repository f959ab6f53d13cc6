// Reference-counted objects.
//
// A shared object of the system derives from base::Object, which holds a
// signed 32-bit count of its holders, 0 when the object is made. A holder adds
// itself with hold() and lets go with release(); the holder whose release takes
// the count from 1 to 0 calls the virtual destroy(), which deletes the object.
// An object nobody ever held is deleted by its maker, never through release().
// Counts are plain integers: objects are used by one thread only.
//
// base::Ref<T> is the holder as a value type: copying it holds the object
// again, and assigning holds the new object before releasing the old one, so
// self-assignment is safe.
#ifndef KELVOR_BASE_OBJECT_H
#define KELVOR_BASE_OBJECT_H

#include <cassert>
#include <cstdint>
#include <utility>

namespace base {

class Object {
public:
    Object() = default;
    // A copy is a new object with holders of its own.
    Object(const Object&) : count(0) {}
    Object& operator=(const Object&) { return *this; }
    virtual ~Object() = default;

    // Deletes the object; called by the release that drops the last holder.
    virtual void destroy();

    // Adds one holder.
    void hold() { ++count; }

    // Removes one holder. Expects a count above 0. When the count was 1 the
    // object is destroyed and 0 is returned; else the new count.
    int32_t release();

    int32_t getCount() const { return count; }

private:
    int32_t count = 0;
};

// release() on the object whose address the holder word holds, when it is not
// null; returns that result, or 0 for an empty holder. The word is left as it
// is: destructors of holders use this.
template <typename T>
int32_t releaseHeld(T* const* holder)
{
    Object* object = *holder;
    return object == nullptr ? 0 : object->release();
}

// A counted reference to a T (a base::Object); null when empty.
template <typename T>
class Ref {
public:
    Ref() = default;
    Ref(T* object) : object(object)
    {
        if (object) object->hold();
    }
    Ref(const Ref& other) : Ref(other.object) {}
    Ref(Ref&& other) noexcept : object(std::exchange(other.object, nullptr)) {}
    ~Ref() { releaseHeld(&object); }

    Ref& operator=(const Ref& other)
    {
        reset(other.object);
        return *this;
    }
    Ref& operator=(Ref&& other) noexcept
    {
        if (this != &other) {
            releaseHeld(&object);
            object = std::exchange(other.object, nullptr);
        }
        return *this;
    }

    // Holds the new object first, then releases the old one.
    void reset(T* replacement = nullptr)
    {
        if (replacement) replacement->hold();
        T* old = std::exchange(object, replacement);
        releaseHeld(&old);
    }

    T* get() const { return object; }
    T* operator->() const
    {
        assert(object);
        return object;
    }
    T& operator*() const
    {
        assert(object);
        return *object;
    }
    explicit operator bool() const { return object != nullptr; }

    friend bool operator==(const Ref& a, const Ref& b) { return a.object == b.object; }
    friend bool operator!=(const Ref& a, const Ref& b) { return a.object != b.object; }

private:
    T* object = nullptr;
};

}  // namespace base

#endif
