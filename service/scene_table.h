// Scenes: named argument bytes that signals show, and each unit's idle scene.
//
// A scene is "reset" or two to five argument bytes ("0x55,1,2,0,0"), read by
// the command line's reader from the tail "ADDRESS,BYTES"; the address comes
// from the signal. Any thread may read scenes (the reader's buffer is each
// thread's own).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Scene {
    std::string name;
    bool reset;         // the reset form; otherwise an output of `count` bytes
    int count;          // 2-5 bytes in `bytes`, the rest 0
    int bytes[5];
};

struct UnitIdle {
    std::int32_t unit;
    std::string scene;  // a name in the table
};

struct SceneTable {
    std::vector<Scene> scenes;
    std::vector<UnitIdle> idles;
};

constexpr std::size_t kMaxSceneName = 64;

// Reads `text` as a scene named `name` into `scene`: "reset", or two to five
// fields separated by commas, each one number as requests spell them (hex,
// "0x" optional) from 0 to 0xFF. False with the reason in `error`.
bool read_scene(const std::string& name, const std::string& text, Scene& scene, std::string& error);

// Adds `scene` to the table (a scene of the same name is replaced). A table
// that holds no scene named "reset" still finds one (see find_scene).
void add_scene(SceneTable& table, const Scene& scene);

// Sets the idle scene of `unit`; false with the reason when no such scene is
// in the table or the unit does not take it.
bool set_unit_idle(SceneTable& table, std::int32_t unit, const std::string& scene, std::string& error);

// The scene named `name`; "reset" is there even when the table does not list
// it. nullptr when there is none.
const Scene* find_scene(const SceneTable& table, const std::string& name);

// The name of the scene that `unit` shows when no signal is active on it.
const std::string& idle_scene_of(const SceneTable& table, std::int32_t unit);

// Whether `unit` takes `scene` through the reader: a reset only at
// 0x261-0x269 and 0x281-0x289, an output at 0x261-0x26F and 0x281-0x28F.
// False with the reason in `error`.
bool unit_takes_scene(std::int32_t unit, const Scene& scene, std::string& error);

// The command tail that shows `scene` on `unit` ("0x261", "0x261,0x55,0x1,0x2"),
// for submit_request.
std::string scene_tail(std::int32_t unit, const Scene& scene);

// "0x261": a unit address as requests spell it.
std::string unit_text(std::int32_t unit);

// Reads a unit address written as requests write it ("0x261", "261"): hex
// digits alone, "0x" optional, no sign or blanks, at most 0xFFFF. False with the
// reason in `error`.
bool read_unit_address(const std::string& text, std::int32_t& unit, std::string& error);
