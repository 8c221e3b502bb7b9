#pragma once
// Builds content: bundles, catalogs and the built-in bundle list from a source folder and a
// pack file (PackFile). Output below `outDir`:
//
//   app/content/catalog.json, catalog.hash         the built-in catalog (the app's runtime path)
//   app/content/<platform>/<group>_<hash>.bundle   bundles built into the app
//   app/resources/local_asset_bundles.txt          "<version>" then "<remote>|<local>" per line
//   remote/<platform>/catalog_<version>.json, .hash, .sig   what the content host serves
//   remote/<platform>/<group>_<hash>.bundle        remote bundles
//
// Lua scripts (.lua below the pack file's luaSource) are addressed by their path relative to
// it, labelled "lua" and stored scrambled ("V0X001"); the key comes from the settings file.
// Every asset gets a content id derived from its project path. The private signing key is
// read from its PEM file and never written anywhere. The same inputs give the same bytes.

#include <cstdint>
#include <string>
#include <vector>

namespace Nexil::Pack {

struct PackOptions {
    std::string sourceDir;
    std::string packFile;
    std::string outDir;
    std::string signingKeyPath;  // Ed25519 private key, PEM
    std::string settingsPath;    // the app's settings.json (scripts.scramble); needed for scripts
};

struct PackResult {
    std::int64_t version = 0;
    std::string publicKey;  // base64, for the app's "content.publicKey"
    std::string builtInCatalog;
    std::string remoteCatalog;
    std::vector<std::string> bundles;  // every bundle file written
    std::size_t assetCount = 0;
    std::size_t scriptCount = 0;
};

// Throws PackError for every bad input (missing file, duplicate address, unknown group, ...).
PackResult BuildContent(const PackOptions& options);

// The content id of an asset: 32 hex digits derived from its project path.
std::string ContentId(const std::string& projectPath);

}  // namespace Nexil::Pack
