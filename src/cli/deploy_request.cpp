/*
 * Builds the destination request for deploy and https from an already parsed OptionSet, copying
 * each option value and recording which destination options were typed on the command line.
 */
#include "cli/deploy_request.h"

#include "base/text.h"

namespace plim::cli {
namespace {

std::vector<std::string> split_expected_ips(std::string_view value) {
  std::vector<std::string> ips;
  if (value.empty()) return ips;
  for (std::string_view piece : split(value, ',')) ips.emplace_back(trim_space(piece));
  return ips;
}

// The options that choose a destination, by their command-line names.
constexpr std::string_view kDestinationOptions[] = {
    "agree-tos", "domain", "email", "expected-ips", "https", "name", "target", "www-redirect",
};

}  // namespace

DestinationRequest read_destination_request(DeployMode mode, const OptionSet& options) {
  DestinationRequest request;
  request.mode = mode;
  request.target = options.get_string("target");
  request.domain = options.get_string("domain");
  request.name = options.get_string("name");
  request.email = options.get_string("email");
  request.https = options.get_bool("https");
  request.agree_tos = options.get_bool("agree-tos");
  request.www_redirect = options.get_bool("www-redirect");
  request.expected_ips = split_expected_ips(options.get_string("expected-ips"));
  request.configure = options.get_bool("configure");
  // Only names listed in kDestinationOptions can enter `given`, so configure is read as a value
  // above but never recorded as given.
  for (std::string_view name : kDestinationOptions) {
    if (options.was_given(name)) request.given.emplace(name);
  }
  return request;
}

}  // namespace plim::cli
