// Every fuzz target writes the inputs that fail it under the fuzz build
// folder (fuzz-findings/<target>/), also when it is run by hand to replay an
// input, unless the command line names a place of its own.
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    for (int i = 1; i < *argc; ++i)
        if (std::strncmp((*argv)[i], "-artifact_prefix=", 17) == 0) return 0;
    const std::filesystem::path findings = std::filesystem::path(ZORV_FUZZ_FINDINGS_DIR) / ZORV_FUZZ_TARGET;
    std::error_code ec;
    std::filesystem::create_directories(findings, ec);
    // The new command line lives as long as the run.
    static std::string prefix = "-artifact_prefix=" + (findings / "").string();
    static std::vector<char*> arguments;
    arguments.assign(*argv, *argv + *argc);
    arguments.insert(arguments.begin() + 1, prefix.data());
    arguments.push_back(nullptr);
    *argc += 1;
    *argv = arguments.data();
    return 0;
}
