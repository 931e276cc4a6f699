// -l: compressed size, uncompressed size, ratio and name of each FILE, as
// gzip -l lists them; the ratio is gzip's, the space saved.  With -v the
// number of members comes first.
//
// A file whose last 20 bytes are an integrity trailer is listed from that
// trailer alone, without decoding, as gzip -l reads its size field: this
// is exact for a file of one member, which is what the tool writes.  A file
// joined from several members would show the last member's size only, so
// -l -v decodes every file and counts every member.  A file without a
// trailer at its end (a bare stream, standard input) is decoded.
#ifndef TAVO_CLI_LIST_MODE_H
#define TAVO_CLI_LIST_MODE_H

#include "cli/cli_options.h"
#include "cli/file_job.h"

namespace tavo_cli {

JobStatus RunListing(const Options &options, WorkAreas &areas);

}  // namespace tavo_cli

#endif
