#include "navigation_backend.h"

#include <system_error>

namespace tav::navlib {

Backend::~Backend() = default;

namespace {

class MissingLibrary final : public Backend
{
public:
    Connection open(std::string_view, const OpenOptions &, Dispatcher &) override
    {
        throw std::system_error(std::make_error_code(std::errc::not_supported),
                                "no 3D-mouse navigation library on this platform");
    }
    void close(Connection) override {}
    Result read(Connection, std::string_view, Value &) override { return noData; }
    Result write(Connection, std::string_view, const Value &) override { return noData; }
    Result typeOf(Connection, std::string_view, ValueType &) override { return noData; }
};

} // namespace

std::shared_ptr<Backend> systemBackend()
{
    return std::make_shared<MissingLibrary>();
}

} // namespace tav::navlib
