#pragma once
// The steps of an upload on a connected client, one implementation for the
// engine's jobs (hftp.h) and for live cycles (site_sync.h); the plan that
// orders them is PlanUpload (site_manifest.h). Every step runs in the
// client's current folder and throws the client's failures.

#include <functional>
#include <set>
#include <string>

#include "publish/site_manifest.h"

class TFtpClient;

namespace quorvel {

// Receives a short text for each command that changes the server.
using StepLog = std::function<void(const std::string&)>;

// Lists the client's current folder as the site folder, and its games folder.
// A listing is not taken as complete when it holds about as many entries as
// servers commonly cut listings at (1,000, 2,000, 10,000), or, holding 900 or
// more, lacks a name of expected (the site names the manifest records): it is
// then made whole by name patterns ("gamedata1*", narrowed digit by digit),
// or, on a server that does not match patterns, marked partial. The client is
// back in the site folder afterwards.
SiteListing ListSite(TFtpClient& client, const std::set<std::string>& expected);

// Enters a folder of the current one; false when the server refuses.
bool TryEnter(TFtpClient& client, const std::string& folder);

// Stores localPath under name: under TemporaryName(name) first, then renamed
// into place, so that visitors see the old file or the new one. Where the
// server renames only onto a free name, the old file is deleted first; where
// it cannot rename at all, canRename becomes false and this and later files
// are stored in place, as on object storage, where a store replaces an
// object whole. partName holds the temporary name while such a file
// may be on the server.
void StoreReplacing(TFtpClient& client, const std::string& localPath, const std::string& name,
                    bool& canRename, std::string& partName, const StepLog& log);

// Carries out a DeleteFiles, RemoveFolder or Switch step; the client is in
// the step's folder, and is there again afterwards.
void RunStep(TFtpClient& client, const SiteStep& step, const StepLog& log);

}  // namespace quorvel
