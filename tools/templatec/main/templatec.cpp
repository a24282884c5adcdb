// templatec: compiles one sticker source into an express template.
//   templatec [-I picture-dir]... [-d depfile] -o output source.json

#include "tools/templatec/TemplateCompiler.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Exit code 2 marks a usage error, apart from 1 for a failed compile or write.
int usage() {
    std::fprintf(stderr, "usage: templatec [-I picture-dir]... [-d depfile] -o output source.json\n");
    return 2;
}

// The stream state is checked once after writing, so it reports a failed open and a failed write
// alike.
bool writeFile(const std::filesystem::path& path, const void* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    return static_cast<bool>(out);
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::filesystem::path> pictureDirs;
    std::filesystem::path output, depfile, source;
    // A flag that takes a value needs a following argument; a flag given last falls through to
    // usage. Only the first argument not starting with '-' becomes the source; a second one, a
    // lone "-" or an unknown flag gives usage.
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        bool hasValue = i + 1 < argc;
        if (arg == "-I" && hasValue)
            pictureDirs.emplace_back(argv[++i]);
        else if (arg == "-o" && hasValue)
            output = argv[++i];
        else if (arg == "-d" && hasValue)
            depfile = argv[++i];
        else if (!arg.empty() && arg[0] != '-' && source.empty())
            source = arg;
        else
            return usage();
    }
    if (output.empty() || source.empty()) return usage();

    templatec::TemplateCompiler compiler(pictureDirs);
    auto compiled = compiler.compileFile(source);
    if (!compiled) {
        // The compiler's message already names the file and the op, so it is printed unchanged.
        std::fprintf(stderr, "%s\n", compiled.error().message.c_str());
        return 1;
    }
    // The output is written before the depfile, so a failed depfile write leaves the new output in
    // place.
    if (!writeFile(output, compiled->bytes.data(), compiled->bytes.size())) {
        std::fprintf(stderr, "%s: cannot write\n", output.string().c_str());
        return 1;
    }
    if (!depfile.empty()) {
        std::vector<std::filesystem::path> pictures;
        // Picture paths are made absolute against the current directory; the output path goes into
        // the rule as given.
        for (const auto& picture : compiled->pictures)
            pictures.push_back(std::filesystem::absolute(picture));
        const std::string rule = templatec::dependencyRule(output, pictures);
        if (!writeFile(depfile, rule.data(), rule.size())) {
            std::fprintf(stderr, "%s: cannot write\n", depfile.string().c_str());
            return 1;
        }
    }
    return 0;
}
