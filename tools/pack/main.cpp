// nexil-pack: builds content (see ContentPacker.h), or makes a signing key.
#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <filesystem>

#include "engine/content/CatalogSignature.h"
#include "engine/core/Files.h"
#include "tools/pack/ContentPacker.h"

// Parses the command line into one of two subcommands, then either writes a new signing key or
// hands the filled options to BuildContent. CLI11 stores the option values through references
// during parsing, so the strings hold nothing useful before that. Exceptions derived from
// std::exception end as one line on stderr and exit status 1.
int main(int argc, char** argv) {
    CLI::App app{"nexil-pack: builds content bundles, catalogs and the built-in bundle list"};
    // Exactly one subcommand must be given, so below, "not keygen" can only mean build.
    app.require_subcommand(1);
    Nexil::Pack::PackOptions options;
    CLI::App* build =
        app.add_subcommand("build", "build content from a source folder and a pack file");
    build->add_option("--source", options.sourceDir, "source folder (holds Assets/...)")
        ->required();
    build->add_option("--pack", options.packFile, "pack file (JSON)")->required();
    build->add_option("--out", options.outDir, "output folder")->required();
    build
        ->add_option("--key", options.signingKeyPath,
                     "Ed25519 private key (PEM) that signs the catalog")
        ->required();
    // Not required: without it, settingsPath keeps its PackOptions default.
    build->add_option("--settings", options.settingsPath,
                      "the app's settings.json (scripts.scramble)");
    std::string keyPath;
    CLI::App* keygen =
        app.add_subcommand("keygen", "write a new signing key and print its public key");
    keygen->add_option("--out", keyPath, "where to write the private key (PEM)")->required();
    // The macro returns from main itself on a parse error, and also after --help, so the code
    // below sees only complete options.
    CLI11_PARSE(app, argc, argv);

    try {
        if (*keygen) {
            // Checked before a key is generated, because replacing the file would lose the old
            // private key for good.
            if (Engine::Files::Exists(keyPath))
                throw std::runtime_error(
                    fmt::format("{} exists already; not overwriting a key", keyPath));
            const std::string pem = Engine::Content::CatalogSignature::GeneratePrivateKeyPem();
            Engine::Files::WriteAll(keyPath, pem);
            std::error_code ec;
            // Replace drops all other permission bits, giving 0600 on POSIX. The error_code
            // overload reports failure without throwing, so the public key is still printed.
            std::filesystem::permissions(
                keyPath, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                std::filesystem::perm_options::replace, ec);
            fmt::print("public key (content.publicKey): {}\n",
                       Engine::Content::CatalogSignature::PublicKeyOf(pem));
            return 0;
        }
        const auto result = Nexil::Pack::BuildContent(options);
        fmt::print("nexil-pack: version {}: {} assets ({} scripts) in {} bundle files\n",
                   result.version, result.assetCount, result.scriptCount, result.bundles.size());
        fmt::print("public key (content.publicKey): {}\n", result.publicKey);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "nexil-pack: %s\n", e.what());
        return 1;
    }
}
