// The registry that makes search stages by name.
//
// A FilterConfiguration maps stage names to factories. A name is a pointer to
// a constant, zero-terminated text that lives as long as the process; the
// registry stores the pointer without copying the text, and orders and finds
// names by their text (unlike property keys, which are compared by address).
// A factory is a function without arguments that returns a new, unconnected
// stage whose count is 0, or null; an entry may hold a null factory. Each
// model checker owns a registry, so two of them may make different stages for
// one name. A registry made here is empty; the exploration library, which
// knows the stage classes, makes registries that hold its default entries.
#ifndef KELVOR_PIPELINE_FILTERCONFIGURATION_H
#define KELVOR_PIPELINE_FILTERCONFIGURATION_H

#include "base/object.h"
#include "pipeline/connectable.h"

#include <cstring>
#include <map>

class FilterConfiguration : public base::Object {
public:
    using Factory = pipeline::Connectable* (*)();

    // A new stage made by the factory of the name's entry, owned by the
    // caller; null when the name has no entry or its factory is null.
    pipeline::Connectable* create(const char* name) const;

    // The stage create makes for the name when it is a T; null when create
    // gives null or a stage of another type (that stage is deleted again).
    // The result is also stored into *out.
    template <typename T>
    T* createAs(T** out, const char* name) const
    {
        pipeline::Connectable* stage = create(name);
        T* typed = dynamic_cast<T*>(stage);
        if (typed == nullptr) delete stage;
        *out = typed;
        return typed;
    }

    template <typename T>
    T* createAs(const char* name) const
    {
        T* typed;
        return createAs(&typed, name);
    }

    // Enters the name when it has no entry and sets its factory.
    void setFactory(const char* name, Factory factory);

    // Gives the name the factory the source's entry holds now (the link is not
    // kept). Either name without an entry is first entered with a null
    // factory, the name before the source.
    void alias(const char* name, const char* source);

    // Erases the name's entry; nothing when it has none.
    void remove(const char* name);

    // Whether the name has an entry (its factory may be null).
    bool contains(const char* name) const;

private:
    struct TextLess {
        bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) < 0; }
    };

    std::map<const char*, Factory, TextLess> factories;
};

#endif
