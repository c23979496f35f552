# Publishing for people, on top of the engine: the upload set and the FTP
# settings (Qt Core, shared with quorvel-publish), and the publish dialog.
find_package(Qt6 REQUIRED COMPONENTS Core Widgets)
target_sources(quorvel_publish PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/upload_set.cpp
  ${CMAKE_CURRENT_LIST_DIR}/publish_settings.cpp)
