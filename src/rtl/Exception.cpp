// SPDX-License-Identifier: Apache-2.0
#include "rtl/Exception.h"

#include <utility>

Exception::Exception(String AMessage) { SetMessage(std::move(AMessage)); }

void Exception::SetMessage(String AMessage) {
  FMessage = std::move(AMessage);
  FWhat = StringToUtf8(FMessage);
}
