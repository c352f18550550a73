// What a call failed with, for tables of failing cases.
#pragma once

#include <gtest/gtest.h>

#include "board/failure.h"

namespace tallowen::testing {

// The failure's error number; records a test failure when the call succeeds.
template <class Call>
ErrorNumber FailureOf(Call&& call) {
  try {
    call();
  } catch (const Failure& failure) {
    return failure.Number();
  }
  ADD_FAILURE() << "the call did not fail";
  return ErrorNumber{0};
}

// The failure's error number as an int, 0 when the call succeeds.
template <class Call>
int ErrorOf(Call&& call) {
  try {
    call();
  } catch (const Failure& failure) {
    return failure.Code();
  }
  return 0;
}

}  // namespace tallowen::testing
