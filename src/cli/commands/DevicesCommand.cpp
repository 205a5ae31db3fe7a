// vantrel-cli devices: the handhelds announcing the sync service on the local network.
#include "CliCommand.h"
#include "CliSupport.h"
#include "app/DataTransferViewController.h"
#include "platform/HttpClient.h"
#include "platform/MainThread.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace vantrel::cli {

namespace {

struct DevicesOptions {
    std::optional<double> timeout;
};

std::string addressList(const SyncDevice& device) {
    if (device.addresses.empty()) return "(address not resolved)";
    std::string out;
    for (const auto& a : device.addresses) {
        if (!out.empty()) out += ", ";
        out += a.ipv4 ? a.host + ":" + std::to_string(a.port) : "[" + a.host + "]:" + std::to_string(a.port);
    }
    return out;
}

int runDevices(const DevicesOptions& o) {
    // Defaults to 5 seconds and accepts 0 to 3600 inclusive, fractions allowed; anything else is
    // exit 64. With 0, the lists are read at once.
    const double timeout = o.timeout.value_or(5);
    if (timeout < 0 || timeout > 3600) throw CliError{"--timeout must be between 0 and 3600 seconds", 64};
    // The factory gives no data manager, since only browsing is used here. The HttpClient
    // singleton is wrapped with a no-op deleter, so the shared_ptr never deletes it.
    DataTransferViewController controller(
        [] { return std::shared_ptr<VTDataManager>(); }, nullptr,
        std::shared_ptr<HttpClient>(&HttpClient::instance(), [](HttpClient*) {}));
    controller.startBrowsing();
    // duration<double> keeps fractional timeouts such as 0.5 seconds.
    std::this_thread::sleep_for(std::chrono::duration<double>(timeout));
    // Browser events reach the controller through the (inline) main thread; read them under it too.
    std::vector<SyncDevice> devices;
    std::string error;
    MainThread::instance().runAndWait([&] {
        devices = controller.devices();
        error = controller.browserError();
    });
    // A browser error ends the command even when some devices were found.
    if (!error.empty()) throw CliError{"service discovery is not available: " + error};
    if (devices.empty()) {
        std::printf("No handhelds found.\n");
        return 0;
    }
    // One line per device: name, a tab, then its addresses.
    for (const auto& device : devices)
        std::printf("%s\t%s\n", device.name.c_str(), addressList(device).c_str());
    return 0;
}

CliAction setUpDevices(CLI::App& command) {
    auto o = std::make_shared<DevicesOptions>();
    addNumberOption(command, "--timeout", o->timeout, "seconds to listen for announcements (default 5)");
    return [o] { return runDevices(*o); };
}

const CliRegistration kDevices{{"devices",
                                "Lists the handhelds found on the local network, with their addresses.\n"
                                "Listens for multicast DNS announcements of the sync service for --timeout "
                                "seconds.",
                                setUpDevices}};

} // namespace

} // namespace vantrel::cli
