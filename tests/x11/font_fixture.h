// A private fontconfig configuration that holds chosen faces of the installed
// ones and no others: what a machine with only those fonts would offer.
#pragma once

#include <string>
#include <vector>

// A face that fontconfig is to list under another family name, as a face of
// another make that the program does not ask for by name.
struct FaceRename {
    std::string family, as;
};

// Makes in `folder` (which exists) a font folder of links to the installed
// files of `families`, a cache folder, and a fonts.conf that keeps the
// system's rules (aliases, hinting) but reads no other font folder. Returns
// the environment entries that point a program at it (FONTCONFIG_FILE, and
// HOME and the XDG folders inside `folder`, where no user fonts lie); empty
// when a family is not installed.
std::vector<std::string> make_font_fixture(const std::string& folder, const std::vector<std::string>& families,
                                           const std::vector<FaceRename>& renames = {});
