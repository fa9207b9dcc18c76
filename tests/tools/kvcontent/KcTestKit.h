#pragma once
// A content folder for the tool's tests: a copy of the fixture set in a
// temporary folder, changed file by file, and built into a temporary output.

#include "kvcontent/KcBuild.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace kctest {

inline std::string FixtureDir() {
    return std::string(KV_TEST_DATA) + "/content";
}

// A parameterised case's name from its description: "a CR in a label" -> ACRInALabel.
inline std::string CaseName(const char* what) {
    std::string name;
    bool upper = true;
    for (const char* p = what; *p; ++p) {
        if (!std::isalnum(static_cast<unsigned char>(*p))) {
            upper = true;
            continue;
        }
        name += upper ? char(std::toupper(static_cast<unsigned char>(*p))) : *p;
        upper = false;
    }
    return name;
}

class ContentFolder {
public:
    // A copy of the fixture set, or (minimal) only the files whose steps need
    // neither the art script nor FreeType.
    explicit ContentFolder(bool minimal = false) {
        char pattern[] = "/tmp/kvcontentXXXXXX";
        if (!mkdtemp(pattern)) std::abort();
        m_root = pattern;
        std::filesystem::copy(FixtureDir(), Src(), std::filesystem::copy_options::recursive);
        if (minimal) {
            Write("manifest.tsv",
                  "id\tstream\tsymbol\tkind\tsource\tlists\tdeps\tnote\n"
                  "13290\t0\tCompositeData\tcomposite\tcomposite.ini\t0\tSkeletonModel\n"
                  "14000-14098\t0\tStringFiles\tstrings\tstrings-en.tsv\t0\n"
                  "14100\t0\tFormsFile\tform\tforms/test.forms\t0\n"
                  "14120\t0\tSkeletonModel\traw\tmodels/skeleton.bin\t\tSkeletonTexture\n"
                  "14121\t0\tSkeletonTexture\traw\tmodels/skeleton-texture.bin\n"
                  "175192\t0\tSoundCategories\tprofile\tsound-categories.ini\t0\n"
                  "206255\t0\tEffectTable\tabsent\n");
        }
    }
    ~ContentFolder() { std::filesystem::remove_all(m_root); }
    std::string Src() const { return m_root + "/content"; }
    std::string Out() const { return m_root + "/out"; }
    std::string Path(const std::string& name) const { return Src() + "/" + name; }
    void Write(const std::string& name, const std::string& text) const {
        std::ofstream(Path(name), std::ios::binary) << text;
    }
    void Append(const std::string& name, const std::string& text) const {
        std::ofstream(Path(name), std::ios::binary | std::ios::app) << text;
    }
    bool Build(kvcontent::BuildResult* result, kvcontent::Failure* failure, const std::string& out = {}) const {
        kvcontent::BuildOptions o;
        o.manifest = Path("manifest.tsv");
        o.outDir = out.empty() ? Out() : out;
        return kvcontent::ContentBuild(o, result, failure);
    }

private:
    std::string m_root;
};

}  // namespace kctest
