#include "scene_table.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "device/unit_address.h"
#include "request/request.h"

namespace {

// The scene every unit shows when no signal is active and none is set for it.
constexpr char kDefaultIdleScene[] = "reset";

// The address that stands before a scene's bytes while the reader reads
// them; the bytes read the same for any address.
constexpr char kReadingAddress[] = "0x261";
constexpr std::size_t kReaderLimit = kMaxRequestLength;

bool is_blank(unsigned char byte) { return byte == ' ' || byte == '\t'; }

// Whether text[begin, end) is one number as the reader reads it and nothing
// else: blanks around, "0x" optional, one or more hex digits. The reader reads
// a field up to its first foreign byte and takes what it read; a scene must
// say exactly what it means, so the foreign byte is refused here instead.
bool is_one_number(const std::string& text, std::size_t begin, std::size_t end)
{
    while (begin < end && is_blank(text[begin])) ++begin;
    while (end > begin && is_blank(text[end - 1])) --end;
    if (end - begin > 2 && text[begin] == '0' && (text[begin + 1] == 'x' || text[begin + 1] == 'X')) begin += 2;
    if (begin == end) return false;
    for (std::size_t at = begin; at < end; ++at)
        if (!std::isxdigit(static_cast<unsigned char>(text[at]))) return false;
    return true;
}

const Scene kResetScene = {kDefaultIdleScene, true, 0, {0, 0, 0, 0, 0}};

}  // namespace

bool read_scene(const std::string& name, const std::string& text, Scene& scene, std::string& error)
{
    if (name.empty() || name.size() > kMaxSceneName) {
        error = "a scene name is 1 to 64 bytes";
        return false;
    }
    Scene read{name, false, 0, {0, 0, 0, 0, 0}};
    if (text == "reset") {
        read.reset = true;
        scene = read;
        return true;
    }

    // The tail "ADDRESS,BYTES" as the command line would hold it.
    const std::string tail = std::string(kReadingAddress) + "," + text;
    if (tail.size() > kReaderLimit) {
        error = "scene " + name + " is longer than a request holds (" + std::to_string(kReaderLimit - sizeof kReadingAddress) +
                " bytes)";
        return false;
    }
    std::memcpy(request_buffer.text, tail.c_str(), tail.size() + 1);

    std::size_t field_start = sizeof kReadingAddress;  // just past the comma after the address
    for (;;) {
        std::size_t comma = tail.find(',', field_start);
        const std::size_t field_end = comma == std::string::npos ? tail.size() : comma;
        if (read.count == 5) {
            error = "scene " + name + " has more than five argument bytes";
            return false;
        }
        if (!is_one_number(tail, field_start, field_end)) {
            error = "scene " + name + ": argument " + std::to_string(read.count + 1) +
                    " is not one hex number (\"0x55\", \"1\"); a scene is \"reset\" or two to five bytes like \"0x55,1,2,0,0\"";
            return false;
        }
        const std::int32_t value = read_hex_field(static_cast<unsigned>(field_start));
        if (value < 0 || value > 0xFF) {
            error = "scene " + name + ": argument " + std::to_string(read.count + 1) + " is beyond one byte (0-0xff)";
            return false;
        }
        read.bytes[read.count++] = value;
        if (comma == std::string::npos) break;
        field_start = comma + 1;
    }
    if (read.count < 2) {
        error = "scene " + name + " has one argument byte; an output takes two to five";
        return false;
    }
    // The reader's own verdict on the whole tail, which the fields above agree with.
    char whole[kMaxRequestLength + 1];
    std::memcpy(whole, tail.c_str(), tail.size() + 1);
    const RequestReading reading = read_request(whole);
    bool same = reading.form == RequestForm::output;
    for (int index = 0; same && index < 5; ++index) same = reading.bytes[index] == read.bytes[index];
    if (!same) {
        error = "scene " + name + " does not read as an output request";
        return false;
    }
    scene = read;
    return true;
}

void add_scene(SceneTable& table, const Scene& scene)
{
    for (Scene& held : table.scenes)
        if (held.name == scene.name) {
            held = scene;
            return;
        }
    table.scenes.push_back(scene);
}

const Scene* find_scene(const SceneTable& table, const std::string& name)
{
    for (const Scene& scene : table.scenes)
        if (scene.name == name) return &scene;
    return name == kResetScene.name ? &kResetScene : nullptr;
}

bool set_unit_idle(SceneTable& table, std::int32_t unit, const std::string& scene_name, std::string& error)
{
    const Scene* scene = find_scene(table, scene_name);
    if (scene == nullptr) {
        error = "unit " + unit_text(unit) + ": no scene named " + scene_name;
        return false;
    }
    if (!unit_takes_scene(unit, *scene, error)) return false;
    for (UnitIdle& idle : table.idles)
        if (idle.unit == unit) {
            idle.scene = scene_name;
            return true;
        }
    table.idles.push_back({unit, scene_name});
    return true;
}

const std::string& idle_scene_of(const SceneTable& table, std::int32_t unit)
{
    for (const UnitIdle& idle : table.idles)
        if (idle.unit == unit) return idle.scene;
    return kResetScene.name;
}

bool unit_takes_scene(std::int32_t unit, const Scene& scene, std::string& error)
{
    if (scene.reset && !in_reset_range(unit)) {
        error = "unit " + unit_text(unit) + " takes no reset (scene " + scene.name +
                "): resets go to 0x261-0x269 and 0x281-0x289";
        return false;
    }
    if (!scene.reset && !takes_frames(unit)) {
        error = "unit " + unit_text(unit) + " takes no frames: units are 0x261-0x26f and 0x281-0x28f";
        return false;
    }
    return true;
}

std::string scene_tail(std::int32_t unit, const Scene& scene)
{
    std::string tail = unit_text(unit);
    for (int index = 0; index < scene.count && !scene.reset; ++index) {
        char field[8];
        std::snprintf(field, sizeof field, ",0x%x", static_cast<unsigned>(scene.bytes[index]));
        tail += field;
    }
    return tail;
}

std::string unit_text(std::int32_t unit)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(unit) & 0xFFFFu);
    return text;
}

bool read_unit_address(const std::string& text, std::int32_t& unit, std::string& error)
{
    // strtoul takes blanks and a sign ahead of the digits; a unit's name does not.
    const bool starts_well = !text.empty() && std::isxdigit(static_cast<unsigned char>(text[0]));
    char* end = nullptr;
    const unsigned long value = starts_well ? std::strtoul(text.c_str(), &end, 16) : 0;
    if (!starts_well || end != text.c_str() + text.size() || value > 0xFFFF) {
        error = "a unit is a hex address like \"0x261\"";
        return false;
    }
    unit = static_cast<std::int32_t>(value);
    return true;
}
