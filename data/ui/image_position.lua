-- The UI images' positions. The demo places no images yet.
image_position = {}
