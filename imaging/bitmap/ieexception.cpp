#include "imaging/bitmap/ieexception.h"

#include <exception>
#include <new>
#include <system_error>

namespace vellum {

std::string IEStandardErrorReason() {
  try {
    throw;
  } catch (const EIEException&) {
    throw;
  } catch (const std::bad_alloc&) {
    return "out of memory";  // short enough to need no allocation of its own
  } catch (const std::length_error&) {
    return "out of memory";  // a size beyond what a container can hold
  } catch (const std::system_error& e) {
    return e.code().message();
  } catch (const std::exception& e) {
    return e.what();
  }
}

}  // namespace vellum
