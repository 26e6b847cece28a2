/*
 * Sorts a job's stored exception into out of memory or anything else, and picks the translated
 * sentence the user reads; failureMessage() asks isOutOfMemory(), which rethrows the exception to
 * learn its type.
 */
#include "JobFailure.h"

#include <QCoreApplication>
#include <QException>

#include <new>
#include <stdexcept>

namespace corvid {

bool isOutOfMemory(std::exception_ptr error)
{
    // Unwrapped without recursion: Qt wraps once, but a wrapper could hold another.
    while (error) {
        try {
            std::rethrow_exception(error);
        } catch (const QUnhandledException &unhandled) {
            error = unhandled.exception();
        } catch (const std::bad_alloc &) {
            return true;
        } catch (const std::length_error &) {
            return true;
        } catch (...) {
            return false;
        }
    }
    // Reached with a null pointer, passed in or held by a wrapper: not counted as a memory
    // failure.
    return false;
}

QString failureMessage(std::exception_ptr error)
{
    if (isOutOfMemory(error))
        return QCoreApplication::translate(
            "JobFailure", "No hay memoria suficiente para completar la operación.");
    return QCoreApplication::translate("JobFailure", "No se pudo completar la operación.");
}

} // namespace corvid
