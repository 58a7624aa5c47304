// Links only vn2::model, so the widgets' header below must not be found (see CMakeLists.txt).
#include "app/model/ConfigInfo.h"
#include "app/widgets/YButton.h"
