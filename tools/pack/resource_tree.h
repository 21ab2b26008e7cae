// The resource tree of an installer image, as the image writer reads it from the stub and
// writes it back (installer_image.cpp), and as branding edits it (stub_resources.cpp). Inside
// the packer only.
#pragma once

#include "pack.h"

#include <memory>

struct ResourceDirectory;

struct ResourceEntry {
    bool named = false;
    std::uint32_t id = 0;
    std::u16string name;                          // for a named entry, as stored
    std::unique_ptr<ResourceDirectory> directory; // a subdirectory, or null for a leaf
    // A leaf: its bytes (the payload's are not copied), code page and reserved field.
    Bytes data;
    const Bytes* payload = nullptr;
    std::uint32_t codePage = 0;
    std::uint32_t reserved = 0;

    const Bytes& Data() const { return payload != nullptr ? *payload : data; }
};

struct ResourceDirectory {
    std::uint32_t characteristics = 0;
    std::uint32_t timeDateStamp = 0;
    std::uint32_t majorVersion = 0;
    std::uint32_t minorVersion = 0;
    std::vector<ResourceEntry> entries; // named entries first, as stored
};

// Puts back the stub's own resources from the record that branding leaves in an installer,
// and drops the record; a tree without one stays as it is. False, with the reason in *error,
// when the record is damaged.
bool RestoreStubResources(ResourceDirectory* root, std::string* error);

// Brands the tree as Branding (pack.h) describes it, and records what it replaced and added.
// Nothing happens for an empty Branding. False, with the reason in *error, when the manifest
// cannot take the execution level or no RT_ICON identifiers are left for the images.
bool BrandResources(ResourceDirectory* root, const Branding& branding, std::string* error);
