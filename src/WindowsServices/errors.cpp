/*
 * Keeps a last-error code for each thread and translates to and from it: errno values come in
 * through setLastErrorFromErrno(), and message text goes out through systemMessageText(). Both are
 * fixed switch tables over the ErrorCode constants. Nothing here resets the code except an
 * explicit store, so it means something only after a call has reported failure.
 */
#include <WindowsServices/errors.h>

#include <cerrno>

namespace WindowsServices {

namespace {

// Per thread, so that a failure on one thread cannot overwrite the code another is about to read.
// Each thread starts with Success.
thread_local uint32_t t_lastError = ErrorCode::Success;

} // namespace

uint32_t lastError()
{
    return t_lastError;
}

void setLastError(uint32_t code)
{
    t_lastError = code;
}

void setLastErrorFromErrno(int error)
{
    // The value comes as an argument, so the caller must take errno before another library call
    // changes it.
    switch (error) {
    case 0:
        setLastError(ErrorCode::Success);
        break;
    // ENOENT does not tell a missing file from a missing directory, so PathNotFound never comes
    // from here.
    case ENOENT:
        setLastError(ErrorCode::FileNotFound);
        break;
    case EACCES:
    case EPERM:
        setLastError(ErrorCode::AccessDenied);
        break;
    case EMFILE:
    case ENFILE:
        setLastError(ErrorCode::TooManyOpenFiles);
        break;
    case EBADF:
        setLastError(ErrorCode::InvalidHandle);
        break;
    case ENOMEM:
        setLastError(ErrorCode::NotEnoughMemory);
        break;
    // Also the result for a socket call's EINVAL; SocketInvalidArgument is never chosen here.
    case EINVAL:
        setLastError(ErrorCode::InvalidParameter);
        break;
    case ENOTSOCK:
        setLastError(ErrorCode::NotASocket);
        break;
    case ECONNRESET:
        setLastError(ErrorCode::ConnectionReset);
        break;
    case ECONNREFUSED:
        setLastError(ErrorCode::ConnectionRefused);
        break;
    // Distinctions end here: EIO, for one, becomes GeneralFailure (31).
    default:
        setLastError(ErrorCode::GeneralFailure);
        break;
    }
}

std::optional<std::string> systemMessageText(uint32_t code)
{
    const char *text = nullptr;
    switch (code) {
    case ErrorCode::Success: text = "The operation completed successfully."; break;
    case ErrorCode::FileNotFound: text = "The system cannot find the file specified."; break;
    case ErrorCode::PathNotFound: text = "The system cannot find the path specified."; break;
    case ErrorCode::TooManyOpenFiles: text = "The system cannot open the file."; break;
    case ErrorCode::AccessDenied: text = "Access is denied."; break;
    case ErrorCode::InvalidHandle: text = "The handle is invalid."; break;
    case ErrorCode::NotEnoughMemory: text = "Not enough memory resources are available to process this command."; break;
    case ErrorCode::GeneralFailure: text = "A device attached to the system is not functioning."; break;
    case ErrorCode::InvalidParameter: text = "The parameter is incorrect."; break;
    case ErrorCode::InsufficientBuffer: text = "The data area passed to a system call is too small."; break;
    case ErrorCode::NoUnicodeTranslation: text = "No mapping for the Unicode character exists in the target multi-byte code page."; break;
    case ErrorCode::InvalidWindowHandle: text = "Invalid window handle."; break;
    case ErrorCode::ClassAlreadyExists: text = "Class already exists."; break;
    case ErrorCode::ClassDoesNotExist: text = "Class does not exist."; break;
    case ErrorCode::ClassHasWindows: text = "Class still has open windows."; break;
    case ErrorCode::NotEnoughQuota: text = "Not enough quota is available to process this command."; break;
    case ErrorCode::SocketInvalidArgument: text = "An invalid argument was supplied."; break;
    case ErrorCode::NotASocket: text = "An operation was attempted on something that is not a socket."; break;
    case ErrorCode::ConnectionReset: text = "An existing connection was forcibly closed by the remote host."; break;
    case ErrorCode::ConnectionRefused: text = "No connection could be made because the target machine actively refused it."; break;
    // Returns before the line break is added, so text is never null below.
    default: return std::nullopt;
    }
    // AccessDenied gives "Access is denied." plus CR and LF; a one-line message has to trim them.
    return std::string(text) + "\r\n";
}

} // namespace WindowsServices
