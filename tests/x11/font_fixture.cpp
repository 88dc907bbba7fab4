/*
 * Builds a throwaway font environment in three steps: look up the installed files of each wanted
 * family, link them into one folder, and write a configuration whose only listed font folder is
 * that one. The lookup runs under the calling process's own fontconfig configuration, while the
 * program started with the returned entries sees just the links. A failed lookup, link or write
 * gives an empty result and leaves what was already made in the folder.
 */
#include "font_fixture.h"

#include <fontconfig/fontconfig.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace {

// The files of an installed family, as the system's configuration lists them.
std::vector<std::string> files_of(const std::string& family)
{
    std::vector<std::string> files;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcObjectSet* objects = FcObjectSetBuild(FC_FILE, nullptr);
    FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
    for (int i = 0; fonts && i < fonts->nfont; ++i) {
        FcChar8* file = nullptr;
        // The string belongs to the pattern, so it is copied before the font set is destroyed.
        if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) == FcResultMatch)
            files.push_back(reinterpret_cast<const char*>(file));
    }
    if (fonts) FcFontSetDestroy(fonts);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return files;
}

// Without a slash, rfind gives npos, and npos + 1 wraps to 0, which keeps the whole path.
std::string base_name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

}  // namespace

std::vector<std::string> make_font_fixture(const std::string& folder, const std::vector<std::string>& families,
                                           const std::vector<FaceRename>& renames)
{
    const std::string fonts = folder + "/fonts";
    mkdir(fonts.c_str(), 0755);
    for (const std::string& family : families) {
        std::vector<std::string> files = files_of(family);
        if (files.empty()) return {};
        for (const std::string& file : files)
            if (symlink(file.c_str(), (fonts + "/" + base_name(file)).c_str()) != 0) return {};
    }
    const std::string config = folder + "/fonts.conf";
    std::ofstream out(config);
    out << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n<fontconfig>\n"
        << "  <dir>" << fonts << "</dir>\n  <cachedir>" << folder << "/cache</cachedir>\n"
        << "  <include ignore_missing=\"yes\">/etc/fonts/conf.d</include>\n";
    // A scan rule edits a face as its file is read, so later matching knows it only by the new
    // family name.
    for (const FaceRename& rename : renames)
        out << "  <match target=\"scan\"><test name=\"family\"><string>" << rename.family
            << "</string></test><edit name=\"family\" mode=\"assign_replace\"><string>" << rename.as
            << "</string></edit></match>\n";
    out << "</fontconfig>\n";
    if (!out.flush()) return {};
    return {"FONTCONFIG_FILE=" + config, "HOME=" + folder, "XDG_DATA_HOME=" + folder + "/data",
            "XDG_CONFIG_HOME=" + folder + "/config", "XDG_CACHE_HOME=" + folder + "/cache"};
}
