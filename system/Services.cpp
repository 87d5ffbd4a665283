#include "system/Services.h"

#include <windows.h>

#include <optional>

#include "system/QuarantineStore.h"
#include "system/SystemFunction.h"
#include "system/UniqueHandle.h"

namespace {

// The service functions are looked up at run time: on the 9x family, where
// this fall-back never runs, the library need not have them. The library is
// loaded for as long as they are used, not assumed to be loaded already.
class ServiceLibrary {
public:
    ServiceLibrary() : library_(LoadLibraryA("advapi32.dll")) {}

    template <typename Function>
    Function Lookup(const char* name) const
    {
        return LookupFunction<Function>(library_.Get(), name);
    }

private:
    LibraryHandle library_;
};

struct ServiceFunctions {
    SC_HANDLE(WINAPI* openManager)(LPCSTR, LPCSTR, DWORD);
    SC_HANDLE(WINAPI* openService)(SC_HANDLE, LPCSTR, DWORD);
    BOOL(WINAPI* control)(SC_HANDLE, DWORD, SERVICE_STATUS*);
    BOOL(WINAPI* queryStatus)(SC_HANDLE, SERVICE_STATUS*);
};

std::optional<ServiceFunctions> LoadServiceFunctions(const ServiceLibrary& library)
{
    ServiceFunctions functions{};
    functions.openManager = library.Lookup<decltype(functions.openManager)>("OpenSCManagerA");
    functions.openService = library.Lookup<decltype(functions.openService)>("OpenServiceA");
    functions.control = library.Lookup<decltype(functions.control)>("ControlService");
    functions.queryStatus = library.Lookup<decltype(functions.queryStatus)>("QueryServiceStatus");
    if (!functions.openManager || !functions.openService || !functions.control || !functions.queryStatus)
        return std::nullopt;
    return functions;
}

// The access asked for both the manager and the service: everything short
// of deleting, which includes stopping and querying.
constexpr DWORD AllServiceAccess = 0xF003F;
constexpr DWORD StopPendingPoll = 1000;

} // namespace

void ServiceHandleTraits::Close(Handle handle)
{
    // Loading it again only counts one more user: the library that opened
    // the handle is still loaded, and stays so after this close.
    const ServiceLibrary library;
    if (const auto close = library.Lookup<BOOL(WINAPI*)(SC_HANDLE)>("CloseServiceHandle"))
        close(handle);
}

int StopService(const std::string& serviceName, int stop)
{
    // Declared first, so the library is freed after the handles are closed.
    const ServiceLibrary library;
    const std::optional<ServiceFunctions> functions = LoadServiceFunctions(library);
    if (!functions)
        return 0;
    const ServiceHandle manager(functions->openManager(nullptr, nullptr, AllServiceAccess));
    if (!manager)
        return 0;
    const ServiceHandle service(functions->openService(manager.Get(), serviceName.c_str(), AllServiceAccess));
    if (!service)
        return 0;
    if (stop != 1)
        return 1;

    SERVICE_STATUS status{};
    if (!functions->control(service.Get(), SERVICE_CONTROL_STOP, &status))
        return 0;
    DWORD waited = 0;
    DWORD state = status.dwCurrentState;
    while (functions->queryStatus(service.Get(), &status)) {
        state = status.dwCurrentState;
        if (state != SERVICE_STOP_PENDING || waited >= ServiceStopTimeoutMs)
            break;
        Sleep(StopPendingPoll);
        waited += StopPendingPoll;
    }
    return state == SERVICE_STOPPED ? 1 : 0;
}

bool DeleteServiceKeys(const std::string& serviceName, QuarantineStore* quarantine)
{
    // Each control set's keys, subkeys first: a key that still has subkeys
    // cannot be deleted. The last is the service's own key.
    const std::string controlSets[][3] = {
        {"SYSTEM\\ControlSet001\\Services\\" + serviceName + "\\Enum",
         "SYSTEM\\ControlSet001\\Services\\" + serviceName + "\\Security",
         "SYSTEM\\ControlSet001\\Services\\" + serviceName},
        {"SYSTEM\\CONTROLSET002\\SERVICES\\" + serviceName + "\\Enum",
         "SYSTEM\\ControlSet002\\Services\\" + serviceName + "\\Security",
         "SYSTEM\\ControlSet002\\Services\\" + serviceName},
    };
    bool deleted = false;
    for (const auto& keys : controlSets) {
        const unsigned kept = quarantine ? quarantine->KeepKey(HKEY_LOCAL_MACHINE, keys[2], 0) : 0;
        bool deletedHere = false;
        for (const std::string& key : keys) {
            if (RegDeleteKeyA(HKEY_LOCAL_MACHINE, key.c_str()) == ERROR_SUCCESS)
                deletedHere = true;
        }
        if (quarantine)
            quarantine->SetRemoval(kept, deletedHere ? RemovalState::Removed : RemovalState::Failed);
        deleted = deleted || deletedHere;
    }
    return deleted;
}

std::string ServiceNameOfImage(const std::string& imagePath)
{
    const size_t slash = imagePath.rfind('\\');
    std::string name = slash == std::string::npos ? imagePath : imagePath.substr(slash + 1);
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}
