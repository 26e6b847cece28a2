// JobFailure: what a background job that threw tells the user. Every job's failure comes back
// on the context's thread (see runInBackground), where the operation that ran it reports it and
// leaves its document as it was.
//
//   runInBackground(this, job, done, [this](std::exception_ptr error) {
//       setErrorMessage(failureMessage(error));  // "No hay memoria suficiente para …"
//   });
#pragma once

#include <QString>

#include <exception>

namespace corvid {

// Whether the job ran out of memory: std::bad_alloc, or std::length_error (a size beyond what
// can be allocated at all), whether or not inside the QUnhandledException Qt wraps it in.
bool isOutOfMemory(std::exception_ptr error);

// "No hay memoria suficiente para completar la operación." when it ran out of memory, else the
// general "No se pudo completar la operación.".
QString failureMessage(std::exception_ptr error);

} // namespace corvid
