{
	"format": "geo-scheme",
	"version": 1,
	"name": "DeliveryZones",
	"regions": [
		{"name": "West", "polygon": [[0, 0], [50, 0], [50, 40], [0, 40]]},
		{"name": "East", "polygon": [[50, 0], [100, 0], [100, 40], [50, 40]]},
		{"name": "Coast", "polygon": [[20, 40], [80, 40], [50, 60]]}
	]
}
