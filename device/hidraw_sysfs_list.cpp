/*
 * Turns a folder of links into an array of nodes sorted by devpath, plus one block of text that
 * they point into. read_entries resolves each link and add_node appends its devpath to the growing
 * text, recording offsets. Once the text has stopped growing, list_hidraw_nodes turns the offsets
 * into pointers and sorts. The finished list owns two heap blocks, which release_hidraw_nodes
 * frees; a failed read or allocation drops the partial buffers and leaves the list empty.
 */
#include "hidraw_sysfs_list.h"

#include <dirent.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "hidraw_link_target.h"
#include "sysfs_path_order.h"

namespace {

// A node while the listing grows: offsets into the text, which may move.
struct FoundNode {
    std::size_t devpath, name;
    std::uint16_t vendor, product;
};

struct Growing {
    FoundNode* found = nullptr;
    std::size_t count = 0, capacity = 0;
    char* text = nullptr;
    std::size_t text_length = 0, text_capacity = 0;
};

// Grows a buffer of plain elements to hold at least `needed` of them.
template <typename Element>
bool make_room(Element*& buffer, std::size_t& capacity, std::size_t needed)
{
    if (needed <= capacity) return true;
    // Doubles from the present capacity: with 64 held and 200 needed, it tries 128 and settles on
    // 256.
    std::size_t grown = capacity ? capacity * 2 : 64;
    while (grown < needed) grown *= 2;
    void* larger = std::realloc(buffer, grown * sizeof(Element));
    // A failed realloc leaves the old block valid and `buffer` still pointing to it, so
    // list_hidraw_nodes can free it.
    if (larger == nullptr) return false;
    buffer = static_cast<Element*>(larger);
    capacity = grown;
    return true;
}

bool add_node(Growing& growing, const char* target, const HidrawLinkTarget& link, std::size_t length)
{
    const std::size_t devpath_length = length - link.devpath_offset;
    // Both buffers get their room before anything is written, so a failure leaves the count and
    // text length unchanged.
    if (!make_room(growing.found, growing.capacity, growing.count + 1) ||
        !make_room(growing.text, growing.text_capacity, growing.text_length + devpath_length + 1))
        return false;
    char* devpath = growing.text + growing.text_length;
    std::memcpy(devpath, target + link.devpath_offset, devpath_length);
    devpath[devpath_length] = '\0';
    // The name shares the devpath's bytes: with text_length 100, devpath_offset 12 and node_offset
    // 60, the devpath starts at 100 and the name at 148.
    growing.found[growing.count++] = {growing.text_length, growing.text_length + (link.node_offset - link.devpath_offset),
                                      link.vendor, link.product};
    growing.text_length += devpath_length + 1;
    return true;
}

int by_devpath(const void* a, const void* b)
{
    return compare_devpaths(static_cast<const HidrawNode*>(a)->devpath, static_cast<const HidrawNode*>(b)->devpath);
}

// Reads every entry's link; false when the folder cannot be read on or memory runs out.
bool read_entries(DIR* folder, Growing& growing)
{
    const int folder_fd = dirfd(folder);
    char target[PATH_MAX];
    for (;;) {
        // readdir returns null both at the end and on an error; only an error sets errno, so it
        // must be cleared before each call.
        errno = 0;
        const dirent* entry = readdir(folder);
        if (entry == nullptr) return errno == 0;
        if (entry->d_name[0] == '.' || (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN)) continue;
        // Gone since the readdir, not a link, or a target too long for a devpath: not a node to list.
        const ssize_t length = readlinkat(folder_fd, entry->d_name, target, sizeof target);
        // readlinkat cuts silently and adds no terminator, so a full buffer may hold a cut target.
        if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) continue;
        HidrawLinkTarget link;
        if (!read_hidraw_link_target(target, static_cast<std::size_t>(length), entry->d_name, &link)) continue;
        if (!add_node(growing, target, link, static_cast<std::size_t>(length))) return false;
    }
}

}  // namespace

bool list_hidraw_nodes(const char* class_folder, HidrawNodeList* list)
{
    *list = {nullptr, 0, nullptr};
    DIR* folder = opendir(class_folder);
    if (folder == nullptr) return errno == ENOENT;

    Growing growing;
    const bool complete = read_entries(folder, growing);
    closedir(folder);
    HidrawNode* nodes = nullptr;
    // An empty folder allocates nothing, so null nodes mean failure only when the count is above
    // 0.
    if (complete && growing.count > 0) nodes = static_cast<HidrawNode*>(std::malloc(growing.count * sizeof(HidrawNode)));
    if (!complete || (growing.count > 0 && nodes == nullptr)) {
        std::free(growing.found);
        std::free(growing.text);
        return false;
    }
    for (std::size_t i = 0; i < growing.count; ++i) {
        const FoundNode& found = growing.found[i];
        nodes[i] = {growing.text + found.devpath, growing.text + found.name, found.vendor, found.product};
    }
    std::free(growing.found);
    // Sorting moves the nodes but not the text, so their pointers stay valid.
    if (growing.count > 1) std::qsort(nodes, growing.count, sizeof(HidrawNode), by_devpath);
    *list = {nodes, growing.count, growing.text};
    return true;
}

void release_hidraw_nodes(HidrawNodeList* list)
{
    // free accepts null, so an empty or already released list may be passed.
    std::free(list->nodes);
    std::free(list->text);
    *list = {nullptr, 0, nullptr};
}
