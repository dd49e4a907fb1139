#pragma once

#include <string>
#include <vector>

// The tool's answers about which models suit this machine.
namespace Recommendations {

// From the package's built-in table, without the network.
int printLocal();
// From the support file of the hub repository the catalogue's models come from; the built-in table
// answers when the repository publishes none or the hub cannot be reached, and the reason goes to stderr.
int printFromHub();
// The names of the models this machine supports, by that repository's file, that match any shell glob.
int printAvailable(const std::vector<std::string>& patterns);

}
