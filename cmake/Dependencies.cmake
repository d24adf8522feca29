# Every outside library, found once; modules link the imported targets defined here.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
find_package(ZLIB REQUIRED)
find_package(ICU 72 REQUIRED COMPONENTS uc data i18n)
find_package(OpenSSL 3 REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenCV 4 REQUIRED COMPONENTS core imgproc imgcodecs dnn)
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Charts Multimedia Svg Test DBus Network)

pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET
    libavformat libavcodec libavutil libswscale libswresample libavfilter)
pkg_check_modules(TESSERACT REQUIRED IMPORTED_TARGET tesseract)
pkg_check_modules(HEIF REQUIRED IMPORTED_TARGET libheif)
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(AVAHI REQUIRED IMPORTED_TARGET avahi-client)

# The pose model files installed by scripts/setup; copied beside the built application.
set(VELLORAN_MODEL_SOURCE_DIR "${PROJECT_SOURCE_DIR}/models")
set(VELLORAN_MODEL_DIR "${PROJECT_BINARY_DIR}/models")
file(GLOB _model_files CONFIGURE_DEPENDS "${VELLORAN_MODEL_SOURCE_DIR}/*.json" "${VELLORAN_MODEL_SOURCE_DIR}/*.bin")
file(COPY ${_model_files} DESTINATION "${VELLORAN_MODEL_DIR}")
