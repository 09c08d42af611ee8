// Selections of a deployment as a Raven selection table and back: times in seconds over the
// deployment's file list as Raven counts them (file_list_times.h), with the UTC date and clock
// time, the file and the offset in it of each beginning.
#pragma once

#include "deployment/deployment.h"
#include "selections/raven_table.h"
#include "selections/selection.h"

#include <string>
#include <vector>

namespace haru {

// The table of the selections in the order given, numbered from 1, one row each in the view
// "Spectrogram 1", with every column of kRavenColumns and then the extra columns the selections
// carry (in the order first met).
RavenTable ravenTableOf(const std::vector<Selection>& selections, const Deployment& deployment);

// The selections of a table made over the deployment's files (one per selection number, of its
// spectrogram view: ravenSelections()): each beginning from "Begin File" and "File Offset (s)"
// where the file is a member, else from "Begin Time (s)" over the file list, else from "Begin
// Date" and "Begin Clock Time"; the end as far after it as "End Time (s)" is after "Begin Time
// (s)". A missing channel is 1, missing frequencies 0 Hz and half the first recording's rate.
// Other columns are kept as each selection's extra. False with a text naming the selection in
// *error when one cannot be placed or fails validateSelection().
bool selectionsOfRavenTable(const RavenTable& table, const Deployment& deployment,
                            std::vector<Selection>* selections, std::string* error);

} // namespace haru
